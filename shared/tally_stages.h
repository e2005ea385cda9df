// The stages that turn tallies into output: depth filter, balance filter,
// phase test, output line and tally listing. Keys are always taken from
// sample 0.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "output_file.h"
#include "tally.h"

// What a phase test says of one key.
struct phase_result {
    bool accepted = false;
    std::vector<std::string> differing_haplotypes;  // one text per sample
    // The difference that names an accepted key: between samples
    // to_sample - 1 and to_sample, the earlier one's haplotype, the later
    // one's new haplotype, and the place of the letter in which they differ.
    size_t to_sample = 0;
    std::string from_haplotype;
    std::string to_haplotype;
    size_t letter = 0;
};

// How many keys of a stage each step let through or turned away.
struct stage_counts {
    int64_t formed = 0;      // keys of sample 0
    int64_t with_reads = 0;  // keys with a counted read in every sample
    int64_t depth_rejected = 0;
    int64_t balance_rejected = 0;
    int64_t phase_rejected = 0;
    int64_t accepted = 0;
};

// A stage's counts, and its accepted keys in line order with their tallies.
struct stage_record {
    stage_counts counts;
    sample_tables phased;
    std::vector<std::pair<std::string, phase_result>> accepted;
};

// A phase test: judges `key` over the balanced tables of all samples.
using phase_test = std::function<phase_result(const sample_tables& balanced, const std::string& key)>;

// Keys of sample 0 whose every count, in every sample, is at least `least_count`.
sample_tables depth_filter(const sample_tables& input, int32_t least_count);

// Keys of sample 0 whose least count over the largest, all samples, exceeds 0.25.
sample_tables balance_filter(const sample_tables& deep);

// Copies every sample's tally for `key` from `from` into `to`.
void copy_key(const sample_tables& from, sample_tables& to, const std::string& key);

// The output line of an accepted key, with its newline. `differing` holds the
// phase test's text per sample; only the last sample's is read.
std::string output_line(const sample_tables& tables, const std::string& key,
                        const std::vector<std::string>& differing);

// One listing line per key of sample 0: key, then each sample's
// "haplotype {count} " entries and a tab.
std::string tally_listing(const sample_tables& phased);

// The whole pipeline over `counts`: depth filter with `least_count`, balance
// filter, then `test` key by key in ascending order. Writes the output line
// of every accepted key to `output` and returns the tally listing of the
// accepted keys. With `record`, also fills it.
std::string run_stages(const sample_tables& counts, int32_t least_count, output_file& output,
                       const phase_test& test, stage_record* record = nullptr);

// Adds the counts of one stage run to a running total.
void add_stage_counts(stage_counts& total, const stage_counts& more);
