#include "pair_walk.h"

#include <algorithm>

#include "chromosome_stages.h"
#include "fatal_error.h"
#include "long_range.h"
#include "numbers.h"
#include "pair_part.h"
#include "progress.h"
#include "read_collection.h"
#include "worker_pool.h"

std::string pair_key(const std::string& chromosome, int32_t first, int32_t second) {
    return chromosome + ":" + std::to_string(first) + ":" + std::to_string(second);
}

std::string pair_key(const site_list& sites, const site_pair& pair) {
    return pair_key(site_chromosome(sites, pair.site_index), pair.first, pair.second);
}

std::vector<std::vector<site_pair>> plan_site_pairs(const run_start& run) {
    const site_list& sites = run.sites;
    const int64_t count = site_count(sites);
    const size_t chromosome_count = sites.chromosome_names.size();
    std::vector<std::vector<site_pair>> plan(chromosome_count);
    int64_t current = 0;
    unsigned pool_turn = 0;
    for (size_t chromosome = 0; chromosome < chromosome_count; ++chromosome) {
        while (current < count) {
            if (site_chromosome(sites, current) != site_chromosome(sites, current + 1)) {
                ++current;
                break;
            }
            site_pair pair;
            pair.site_index = current;
            pair.ref_id = site_reference_id(run, current);
            pair.first = site_position(sites, current);
            pair.second = site_position(sites, current + 1);
            const int32_t distance = wrap32(static_cast<int64_t>(pair.second) - pair.first);
            if (distance < run.max_distance) {
                pair.pool = static_cast<uint8_t>(pool_turn);
                pool_turn = (pool_turn + 1) % 4;
                // Without a known chromosome or a positive site the library
                // would have no region and return alignments from anywhere.
                pair.queried = pair.ref_id != -1 && pair.first >= 1;
                plan[chromosome].push_back(std::move(pair));
            }
            ++current;
        }
    }
    return plan;
}

namespace {

// What one sample gathers on the current chromosome.
struct sample_work {
    std::unique_ptr<query_stream> stream;
    chromosome_reads reads;
    site_pileup_map site_pileups;
    keyed_tallies pair_counts;
};

void collect_chromosome(sample_work& work, const std::vector<site_pair>& pairs,
                        int32_t max_distance, const ref_name_map& ref_names,
                        progress_line* progress, const run_start& run, read_accounting& accounting) {
    for (const auto& pair : pairs) {
        work.pair_counts[pair_key(run.sites, pair)] =
            pair.queried ? collect_haplotype(*work.stream, pair.ref_id, pair.first, pair.second,
                                             max_distance, work.reads, work.site_pileups,
                                             ref_names, &accounting)
                         : placeholder_tally();
        if (progress)
            show_progress(*progress, site_chromosome(run.sites, pair.site_index),
                          pair.site_index + 1, site_count(run.sites));
    }
}

// Runs a stage's output step with a record of its own, then adds the record
// to the summary and the table.
template <typename Stage>
void run_stage(const char* stage, const char* label, run_summary& summary, result_table& table,
               Stage run) {
    stage_record record;
    write_stdout(run(&record));
    add_stage_counts(summary_stage(summary, label), record.counts);
    write_table_rows(table, stage, record, summary.names);
}

void end_chromosome(run_start& run, std::vector<sample_work>& samples,
                    const ref_name_map& ref_names, worker_pool& workers, run_summary& summary,
                    result_table& table) {
    const size_t n = samples.size();
    sample_tables pair_counts(n);
    for (size_t s = 0; s < n; ++s) pair_counts[s] = std::move(samples[s].pair_counts);
    run_stage("pair", "pairs", summary, table,
              [&](stage_record* record) { return pair_stage(pair_counts, run.output, record); });
    sample_tables link_counts(n);
    run_tasks(workers, n, [&](size_t s) {
        link_counts[s] = get_long_range(samples[s].reads, ref_names);
        for (const auto& link : link_counts[s])
            summary.samples[s].counts.link_counted += tally_reads(link.second);
    });
    std::vector<site_pileup_map> site_pileups(n);
    for (size_t s = 0; s < n; ++s) site_pileups[s] = std::move(samples[s].site_pileups);
    run_stage("link", "links", summary, table, [&](stage_record* record) {
        return link_stage(link_counts, site_pileups, run.output, record);
    });
    flush_output(run.output);
    run_tasks(workers, n, [&](size_t s) {
        samples[s].reads = chromosome_reads();
        samples[s].site_pileups.clear();
        samples[s].pair_counts.clear();
        link_counts[s].clear();
        pair_counts[s].clear();
        site_pileups[s].clear();
    });
}

}  // namespace

void warn_about_missing_pairs(const std::vector<std::vector<site_pair>>& plan, int32_t max_distance) {
    for (const auto& pairs : plan)
        if (!pairs.empty()) return;
    print_error_line("Warning: no two neighbouring sites lie closer than MAX_DISTANCE (" +
                     std::to_string(max_distance) + "); nothing was examined.");
}

void walk_site_pairs(run_start& run, unsigned threads, run_summary& summary, result_table& table) {
    const site_list& sites = run.sites;
    const size_t n = static_cast<size_t>(run.bam_count);
    ref_name_map ref_names;
    for (size_t c = 0; c < sites.chromosome_names.size(); ++c)
        ref_names[run.reference_ids[c]] = sites.chromosome_names[c];

    const auto plan = plan_site_pairs(run);
    warn_about_missing_pairs(plan, run.max_distance);
    const std::vector<bool> in_part = runs_in_part(run, plan.size());
    const auto queries =
        std::make_shared<const std::vector<scheduled_query>>(part_queries(plan, in_part));
    auto streams = open_sample_streams(run.files, n, queries, threads);
    std::vector<sample_work> samples(n);
    for (size_t s = 0; s < n; ++s) samples[s].stream = std::move(streams[s]);
    worker_pool workers(static_cast<unsigned>(std::min<size_t>(threads, n)));
    progress_line progress = start_progress("sites");
    for (size_t r = 0; r < plan.size(); ++r) {
        const std::vector<site_pair>& pairs = plan[r];
        // A chromosome without an accepted pair leaves every table empty, and
        // its stages would write nothing.
        if (pairs.empty() || !in_part[r]) continue;
        run_tasks(workers, n, [&](size_t s) {
            collect_chromosome(samples[s], pairs, run.max_distance, ref_names,
                               s == 0 ? &progress : nullptr, run, summary.samples[s]);
        });
        end_chromosome(run, samples, ref_names, workers, summary, table);
    }
    clear_progress(progress);
}

int64_t first_unwalked_site(const site_list& sites) {
    // The walk takes as many chromosome runs as there are distinct names.
    int64_t runs = 0;
    const int64_t names = static_cast<int64_t>(sites.chromosome_names.size());
    for (int64_t i = 0; i < site_count(sites); ++i)
        if (i == 0 || sites.chromosome_ids[static_cast<size_t>(i)] !=
                          sites.chromosome_ids[static_cast<size_t>(i - 1)])
            if (runs++ == names) return i;
    return -1;
}

int64_t examined_site_count(const site_list& sites) {
    const int64_t first = first_unwalked_site(sites);
    return first < 0 ? site_count(sites) : first;
}

namespace {

// The first site of the first run whose chromosome had a run before it, or -1.
int64_t first_returning_site(const site_list& sites) {
    std::vector<bool> seen(sites.chromosome_names.size(), false);
    for (int64_t i = 0; i < site_count(sites); ++i) {
        const uint32_t id = sites.chromosome_ids[static_cast<size_t>(i)];
        if (i > 0 && id == sites.chromosome_ids[static_cast<size_t>(i - 1)]) continue;
        if (seen[id]) return i;
        seen[id] = true;
    }
    return -1;
}

}  // namespace

void warn_about_unwalked_sites(const run_start& run) {
    const site_list& sites = run.sites;
    const int64_t first = first_unwalked_site(sites);
    // The part of the first site not examined tells of it.
    if (first < 0 || !run.part.holds(sites.chromosome_ids[static_cast<size_t>(first)])) return;
    // The walk falls short only because some chromosome comes back; that
    // chromosome's run may still be walked, and the first site not walked
    // may belong to another one.
    const int64_t returning = first_returning_site(sites);
    const auto line = [&](int64_t site) {
        return std::to_string(sites.line_numbers[static_cast<size_t>(site)]);
    };
    print_error_line("Warning: chromosome " + site_chromosome(sites, returning) +
                     " returns at line " + line(returning) +
                     " after another chromosome; sites from line " + line(first) +
                     " on are not examined.");
}
