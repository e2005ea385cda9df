/*
 * Gathers what a run did and tells it as text. start_summary sets up the stages and one accounting
 * per sample from a started run; the counts are filled in between, the stages' through the
 * reference that summary_stage gives. print_summary then measures the time since the start and
 * prints what summary_text builds. The warning for a sample without counted reads draws on the
 * same counts, through uncounted_reason, and words them by the filter and the program, since
 * "linkphase" has reasons of its own.
 */
#include "run_summary.h"

#include <unistd.h>

#include <cstdio>

#include "fatal_error.h"

namespace phasing {

namespace {

std::string flags_text(uint32_t flags) {
    // The longest text, "0xFFFFFFFF", takes 11 bytes with its end.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", flags);
    return text;
}

std::string plural(int64_t count, const std::string& one, const std::string& many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// A left-out reason: its count, the phrase when it holds for every read, and
// the phrase after a count.
struct reason {
    int64_t count;
    std::string every;
    std::string some;
};

std::vector<reason> reasons(const read_counts& counts, const read_filter& filter,
                            const std::string& program) {
    // Reasons with a count of zero are listed too; uncounted_reason drops them. Reads left out for
    // a later read of the same name are added to those not reaching the sites, whereas sample_line
    // tells the two apart.
    std::vector<reason> all = {
        {counts.low_mapq, "every read has mapping quality below " + std::to_string(filter.min_mapq),
         "have mapping quality below " + std::to_string(filter.min_mapq)},
        {counts.excluded_flags, "every read has one of the flags " + flags_text(filter.exclude_flags),
         "have one of the flags " + flags_text(filter.exclude_flags)},
        {counts.insertion, "every read holds an insertion", "hold an insertion"},
        {counts.unpaired, "no read is paired", "are unpaired"},
        {counts.not_reaching + counts.same_name, "no read reaches the sites", "do not reach the sites"},
    };
    if (program == "linkphase")
        all.push_back({counts.mates_for_links, "no first mate reaches the sites",
                       "are second mates that no link counted"});
    return all;
}

std::string sample_line(const run_summary& summary, size_t s) {
    const read_counts& c = summary.samples[s].counts;
    const bool links = summary.program == "linkphase";
    // "linkphase" counts reads at pairs, any other program at blocks; the word also chooses which
    // of the later figures are shown.
    const std::string one = links ? "pair" : "block";
    std::string line = "  sample " + summary.names[s] + " (" + summary.paths[s] + "): " +
                       plural(c.taken, "read", "reads") + " taken at " +
                       plural(c.queries, one, one + "s") + "; " + std::to_string(c.counted) +
                       " counted at " + one + "s";
    if (links)
        line += ", " + std::to_string(c.mates_for_links) + " second mates kept for links, " +
                std::to_string(c.link_counted) + " read pairs counted at links";
    line += "; left out: ";
    // A filter that is off can leave nothing out, so its figure is shown only when it is set.
    if (summary.filter.min_mapq > 0)
        line += std::to_string(c.low_mapq) + " below mapping quality " +
                std::to_string(summary.filter.min_mapq) + ", ";
    if (summary.filter.exclude_flags != 0)
        line += std::to_string(c.excluded_flags) + " with flags of " +
                flags_text(summary.filter.exclude_flags) + ", ";
    line += std::to_string(c.insertion) + " holding an insertion, ";
    if (links) line += std::to_string(c.unpaired) + " unpaired, ";
    line += std::to_string(c.not_reaching) + " not reaching the sites";
    if (!links) line += ", " + std::to_string(c.same_name) + " for a later read of the same name";
    return line + "\n";
}

}  // namespace

run_summary start_summary(const std::string& program, const run_start& run,
                          const read_filter& filter, const std::vector<std::string>& names,
                          const std::vector<std::string>& stage_labels) {
    run_summary summary;
    summary.program = program;
    summary.start = std::chrono::steady_clock::now();
    summary.sites = site_count(run.sites);
    summary.chromosomes = run.sites.chromosome_names.size();
    // The order of the labels is the order of the summary's lines, and the first is what
    // summary_stage falls back on.
    for (const auto& label : stage_labels) summary.stages.push_back({label, stage_counts()});
    summary.filter = filter;
    // start_run opens one file per sample, so this is the number of samples. The BAM list may hold
    // more paths than that; the rest are dropped, and names is cut or filled with empty names to
    // the same length.
    const size_t count = run.files.size();
    summary.samples.assign(count, read_accounting{filter, read_counts()});
    summary.paths.assign(run.bam_paths.begin(), run.bam_paths.begin() + static_cast<long>(count));
    summary.names = names;
    summary.names.resize(count);
    return summary;
}

stage_counts& summary_stage(run_summary& summary, const std::string& label) {
    for (auto& stage : summary.stages)
        if (stage.label == label) return stage.counts;
    // Needs at least one stage. The reference points into the vector, so adding stages later would
    // leave it dangling.
    return summary.stages.front().counts;
}

std::string summary_text(const run_summary& summary, double seconds) {
    std::string text = summary.program + " summary:\n";
    text += "  sites: " + std::to_string(summary.sites) + " read, on " +
            plural(static_cast<int64_t>(summary.chromosomes), "chromosome", "chromosomes") + "\n";
    for (const auto& stage : summary.stages) {
        const stage_counts& c = stage.counts;
        text += "  " + stage.label + ": " + std::to_string(c.formed) + " formed, " +
                std::to_string(c.with_reads) + " with reads in every sample; rejected by depth " +
                std::to_string(c.depth_rejected) + ", by balance " +
                std::to_string(c.balance_rejected) + ", by phase " +
                std::to_string(c.phase_rejected) + "; " +
                plural(c.accepted, "line", "lines") + " written\n";
    }
    for (size_t s = 0; s < summary.samples.size(); ++s) text += sample_line(summary, s);
    char elapsed[64];
    // Rounded to a tenth: 12.34 seconds prints as 12.3 s.
    std::snprintf(elapsed, sizeof elapsed, "  elapsed time: %.1f s\n", seconds);
    return text + elapsed;
}

void print_summary(const run_summary& summary, bool asked) {
    if (!asked && isatty(STDERR_FILENO) != 1) return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - summary.start).count();
    const bool written = std::fputs(summary_text(summary, seconds).c_str(), stderr) >= 0;
    // The summary asked for is part of the result: a run that could not
    // write it has failed (with the message, where it can still go).
    if ((std::fflush(stderr) != 0 || !written) && asked) throw fatal_error(message::write_stderr);
}

std::string uncounted_reason(const read_counts& counts, const read_filter& filter,
                             const std::string& program) {
    // warn_about_uncounted_samples passes over such a sample, so this answers other callers.
    if (counts.taken == 0) return "no read reaches the sites";
    std::vector<reason> given;
    for (const auto& r : reasons(counts, filter, program))
        if (r.count > 0) given.push_back(r);
    // With no read counted and a single reason left, that reason covers the whole sample: 10 taken
    // and 10 of low quality, with a minimum of 20, gives "every read has mapping quality below
    // 20". With 6 of low quality and 4 with insertions it becomes "of 10 reads taken, 6 have
    // mapping quality below 20, 4 hold an insertion".
    if (given.size() == 1) return given.front().every;
    std::string text = "of " + plural(counts.taken, "read", "reads") + " taken";
    for (const auto& r : given) text += ", " + std::to_string(r.count) + " " + r.some;
    return text;
}

void warn_about_uncounted_samples(const run_summary& summary) {
    for (size_t s = 0; s < summary.samples.size(); ++s) {
        const read_counts& c = summary.samples[s].counts;
        // A sample with no read taken gets no warning, and one whose reads were counted only at
        // links is not uncounted.
        if (c.taken == 0 || c.counted + c.link_counted > 0) continue;
        print_error_line("Warning: no read of input BAM file " + summary.paths[s] +
                         " was counted; " + uncounted_reason(c, summary.filter, summary.program) +
                         ".");
    }
}

}  // namespace phasing
