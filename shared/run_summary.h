// The run summary (--summary, or on a terminal): what was read, formed,
// rejected and written, what became of every sample's reads, and the time
// taken; and the warning for a sample of which no read was counted.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "read_counts.h"
#include "run_start.h"
#include "tally_stages.h"

namespace phasing {

struct named_stage {
    std::string label;  // "pairs", "links" or "blocks"
    stage_counts counts;
};

struct run_summary {
    std::string program;
    std::chrono::steady_clock::time_point start;
    int64_t sites = 0;
    size_t chromosomes = 0;
    std::vector<named_stage> stages;
    read_filter filter;
    std::vector<read_accounting> samples;  // one per sample, each with `filter`
    std::vector<std::string> paths;
    std::vector<std::string> names;
};

// A summary of the run just started, with empty stages named by `stage_labels`.
run_summary start_summary(const std::string& program, const run_start& run,
                          const read_filter& filter, const std::vector<std::string>& names,
                          const std::vector<std::string>& stage_labels);

// The stage of that label; the first one when none has it.
stage_counts& summary_stage(run_summary& summary, const std::string& label);

// The summary's lines, with `seconds` as the time taken.
std::string summary_text(const run_summary& summary, double seconds);

// Prints the summary on standard error when `asked` or when standard error
// is a terminal. Throws fatal_error("Could not write standard error.") when
// it was asked for and could not be written.
void print_summary(const run_summary& summary, bool asked);

// Why none of a sample's reads was counted, from its counts.
std::string uncounted_reason(const read_counts& counts, const read_filter& filter,
                             const std::string& program);

// For every sample whose readers took reads but counted none:
// "Warning: no read of input BAM file PATH was counted; REASON."
void warn_about_uncounted_samples(const run_summary& summary);

}  // namespace phasing
