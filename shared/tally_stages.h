// The stages that turn tallies into output: depth filter, balance filter,
// phase test, output line and tally listing. Keys are always taken from
// sample 0.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "output_file.h"
#include "tally.h"

namespace phasing {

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

// The output lines and the tally listing of a run of the stages.
struct stage_texts {
    std::string lines;
    std::string listing;
};

// The stages as run_stages runs them (record included), the texts kept apart.
stage_texts stage_texts_of(const sample_tables& counts, int32_t least_count, const phase_test& test,
                           stage_record* record = nullptr);

// An accepted key's output line and listing line, kept until its stage ends.
struct accepted_key {
    std::string key;
    std::string line;
    std::string listing;
};

// A stage run key by key, as each key becomes final: the accepted keys'
// texts and the record that run_stages over all the keys at once would give.
struct keyed_stage {
    std::vector<accepted_key> accepted;
    stage_record record;
};

// Runs the stages over tables that hold the one key `key`.
void judge_key(keyed_stage& stage, const std::string& key, const sample_tables& one_key,
               int32_t least_count, const phase_test& test);

// Counts a key of sample 0 that a step turned away before its tables were
// built; `with_reads` when every sample has a counted read.
enum class turned_away { depth, balance, phase };
void count_turned_away(keyed_stage& stage, bool with_reads, turned_away step);

// The stages for one key as soon as every sample has tallied it (the tallies,
// by sample, are taken over): a key that fails the depth filter, as most do,
// is counted without building its tables; any other is judged by judge_key.
void judge_tallies(keyed_stage& stage, const std::string& key, std::vector<tally>& tallies,
                   int32_t least_count, const phase_test& test);

// Adds to `stage` what `more` judged, as if its keys had been judged into
// `stage` after those it holds, and leaves `more` empty.
void add_keyed_stage(keyed_stage& stage, keyed_stage& more);

// Writes the accepted keys' lines to `output` in ascending key order, as
// run_stages over all the keys would, fills `record` when given, returns the
// listing and leaves the stage empty.
std::string finish_keyed_stage(keyed_stage& stage, output_file& output, stage_record* record);

// The whole pipeline over `counts`: depth filter with `least_count`, balance
// filter, then `test` key by key in ascending order. Writes the output line
// of every accepted key to `output` and returns the tally listing of the
// accepted keys. With `record`, also fills it.
std::string run_stages(const sample_tables& counts, int32_t least_count, output_file& output,
                       const phase_test& test, stage_record* record = nullptr);

// Adds the counts of one stage run to a running total.
void add_stage_counts(stage_counts& total, const stage_counts& more);

}  // namespace phasing
