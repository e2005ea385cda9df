// Beside a part's .gen file, PREFIX.part names the part, the run it belongs
// to and what it wrote: "linkphase part K/M of run RUN, lines LINES, listing
// LISTING", one line, the last three fingerprints of 16 hexadecimal digits
// (of the run, see below; of the .gen file's text; of what the part wrote
// on standard output). Gathering reads it to find parts missing, given
// twice, of another run, or beside files they did not write.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "read_filter.h"
#include "site_list.h"

namespace phasing {

struct part_identity {
    std::string program;
    uint32_t number = 0;
    uint32_t count = 0;
    std::string run;      // 16 hexadecimal digits each
    std::string lines;
    std::string listing;
};

// What makes one run's output: the program, the sites as read, the
// positional arguments but the sites file's path and the prefix (the BAM
// files by their names without folders, which may differ between nodes)
// and the read filters. Options that change no line (threads, table,
// summary, reference) are left out.
std::string run_fingerprint(const std::string& program, const site_list& sites,
                            const std::vector<std::string>& arguments,
                            const std::vector<std::string>& bam_paths, const read_filter& filter);

std::string part_identity_text(const part_identity& identity);
// Nothing when `text` is not one such line.
std::optional<part_identity> parse_part_identity(const std::string& text);

}  // namespace phasing
