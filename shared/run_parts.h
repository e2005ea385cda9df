// Division of a run into parts: contiguous groups of the sites file's
// chromosome runs, balanced by their number of sites, that never divide the
// runs of one chromosome name (nor of names whose keys could meet). The division depends on the sites file alone,
// so every part's run makes the same one.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "site_list.h"

namespace phasing {

// Part `number` (1 to `count`) of `count`; a count of 0 is the whole run.
struct part_choice {
    uint32_t number = 0;
    uint32_t count = 0;
};

// Reads "K/M" with 1 <= K <= M <= max_part_count; nothing when it is not that.
inline constexpr uint32_t max_part_count = 100000;
std::optional<part_choice> parse_part_choice(const std::string& text);

// One run of neighbouring sites on the same chromosome name.
struct chromosome_run {
    int64_t first_site = 0;
    int64_t end_site = 0;  // one past its last site
    uint32_t chromosome = 0;  // place in `chromosome_names`
};
std::vector<chromosome_run> chromosome_runs(const site_list& sites);

// The part (0-based) that holds each chromosome, by its place in
// `chromosome_names`, for a division into `count` parts. The runs between
// two runs of the same name stay in that name's part. The largest part holds
// as few sites as such a division allows; the parts are filled in order up
// to that size, so the last parts may be empty.
std::vector<uint32_t> divide_chromosomes(const site_list& sites, uint32_t count);

// The part a run computes, with the division of its sites file.
struct run_part {
    part_choice choice;
    std::vector<uint32_t> part_of_chromosome;  // filled by `divide_run`

    bool whole_run() const { return choice.count == 0; }
    // Whether the part holds the chromosome (by place in `chromosome_names`).
    bool holds(uint32_t chromosome) const {
        return whole_run() || part_of_chromosome[chromosome] == choice.number - 1;
    }
};

// Divides the sites when a part is chosen; does nothing for the whole run.
void divide_run(run_part& part, const site_list& sites);

}  // namespace phasing
