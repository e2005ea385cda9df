#include "pair_walk.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "chromosome_sites.h"
#include "chromosome_stages.h"
#include "fatal_error.h"
#include "numbers.h"
#include "pair_part.h"
#include "progress.h"
#include "read_collection.h"
#include "stretch_steps.h"
#include "worker_pool.h"

namespace linkphase {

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
                pair.queried = is_queried(pair.ref_id, pair.first);
                plan[chromosome].push_back(std::move(pair));
            }
            ++current;
        }
    }
    return plan;
}

namespace {

// A chromosome is collected stretch by stretch, all samples together: at most
// this many pairs, over at most a number of bases from the stretch's first
// site. After each stretch, the pairs and the links that have become final
// are handed to the stages and the reads that are done let go. Longer
// stretches cost fewer rounds; shorter ones keep less in the steps at once,
// which counts where a sample's pairs are recorded in chunks: there the
// steps hold four stretches, and with stretches of 40,000 bases one sample
// at 90x took 1.25-1.36 times its memory at 30x (1.15-1.19 with 20,000).
constexpr size_t stretch_pairs = 1024;
constexpr int64_t stretch_bases = 40000;
constexpr int64_t stretch_bases_in_chunks = 20000;

// Where each stretch of at most `bases` bases begins, and the end of the last.
std::vector<size_t> stretch_bounds(const std::vector<site_pair>& pairs, int64_t bases) {
    std::vector<size_t> bounds{0};
    while (bounds.back() < pairs.size()) {
        const size_t begin = bounds.back();
        size_t end = begin + 1;
        while (end < pairs.size() && end - begin < stretch_pairs &&
               std::llabs(static_cast<int64_t>(pairs[end].first) - pairs[begin].first) <= bases)
            ++end;
        bounds.push_back(end);
    }
    return bounds;
}

// The stages of one stretch, from what every sample handed them: its pairs,
// then the links final once its pairs are in, judged by the link stage
// (keys from sample 0).
struct stretch_stages {
    keyed_stage pair_lines;
    keyed_stage link_lines;
    std::vector<tally> tallies;
    std::vector<const link_counts*> counts;
    std::vector<uint8_t> first_letters;
    std::vector<uint8_t> second_letters;
};

void judge_stretch(stretch_stages& stages, std::vector<sample_work>& samples, size_t number,
                   const std::vector<site_pair>& pairs, size_t begin, size_t end,
                   const chromosome_sites& sites, const std::string& chromosome,
                   const run_start& run) {
    const size_t n = samples.size();
    stages.tallies.resize(n);
    for (size_t i = begin; i < end; ++i) {
        // A key that comes again later takes the later pair's tallies.
        if (sites.superseded[i]) continue;
        for (size_t s = 0; s < n; ++s)
            stages.tallies[s] =
                std::move(ring_place(samples[s].results, number).pair_tallies[i - begin]);
        pair_stage_of_key(pair_key(run.sites, pairs[i]), stages.tallies, stages.pair_lines);
    }
    stages.counts.resize(n);
    stages.first_letters.resize(n);
    stages.second_letters.resize(n);
    for (const ready_link& link : ring_place(samples[0].results, number).links) {
        bool any = false;
        for (const int32_t count : link.counts) any = any || count > 0;
        if (!any) continue;
        stages.counts[0] = &link.counts;
        for (size_t s = 1; s < n; ++s)
            stages.counts[s] = counts_of_link(ring_place(samples[s].results, number), link.key);
        const uint32_t first = first_slot_of(link.key);
        const uint32_t second = second_slot_of(link.key);
        for (size_t s = 0; s < n; ++s) {
            stages.first_letters[s] = samples[s].collection.pileups[first];
            stages.second_letters[s] = samples[s].collection.pileups[second];
        }
        link_stage_of_key(chromosome, sites.positions[first], sites.positions[second],
                          stages.counts, stages.first_letters, stages.second_letters,
                          stages.link_lines);
    }
}

// Writes a stage's lines and listing, then adds its record to the summary
// and the table.
void finish_stage(keyed_stage& stage, const char* name, const char* label, run_start& run,
                  run_summary& summary, result_table& table) {
    stage_record record;
    write_stdout(finish_keyed_stage(stage, run.output, &record));
    add_stage_counts(summary_stage(summary, label), record.counts);
    write_table_rows(table, name, record, summary.names);
}

// How the threads share each sample's work. With two threads per sample
// and one more, a sample's steps run on threads of their own: its pairs
// are fetched and recorded on one, its reads take them in on another. Where
// a sample has at least 12 more threads to spare, its pairs are recorded in
// two chunks on threads of their own and its reads take them in by four
// parts: on the benchmark one sample on 15 threads then took a seventh
// less wall time for a fifth more CPU, while with fewer threads to spare
// (one sample on 8 or 11, two or three on 15) the split gained nothing, as
// the decoding threads need the cores. On fewer threads, one task does it
// all, pair by pair.
struct work_split {
    bool steps_apart = false;
    size_t chunks = 0;  // none: the pairs are recorded as they are fetched
    size_t parts = 1;
};

work_split work_split_for(unsigned threads, size_t n) {
    work_split split;
    if (threads < 2 * n + 1) return split;
    split.steps_apart = true;
    if ((threads - 1) / n - 1 >= 12) {
        split.chunks = 2;
        split.parts = 4;
    }
    return split;
}

void walk_chromosome(run_start& run, std::vector<sample_work>& samples,
                     const std::vector<site_pair>& pairs, size_t first_query,
                     const ref_name_map& ref_names, const collection_source& source_of_all,
                     worker_pool& workers, const work_split& split, progress_line& progress,
                     run_summary& summary, result_table& table) {
    const size_t n = samples.size();
    const chromosome_sites sites = chromosome_sites_of(pairs);
    std::vector<collection_source> sources(n, source_of_all);
    for (size_t s = 0; s < n; ++s) {
        sources[s].bam_path = run.bam_paths[s];
        sources[s].pairs = &pairs;
        start_chromosome(samples[s].collection, sites, first_query);
    }
    const auto name = ref_names.find(pairs.front().ref_id);
    const std::string chromosome = name == ref_names.end() ? std::string() : name->second;
    // With a thread for each step, round r fetches each sample's results of
    // stretch r (tasks 0 to n - 1, which also record each pair's reads when
    // there are no chunks), has each sample's pairs of stretch r - 1 record
    // their reads in chunks (the next n * chunks tasks), and each part of
    // each sample's reads take in the stretch after the recording (the next
    // n * parts), then gathers each sample's stretch before that (the next
    // n) and judges the one before that (the last, short as the gathering:
    // the tasks start in order, so these wait for a free thread). On fewer
    // threads, round r collects stretch r for each sample pair by pair,
    // which costs less CPU, and judges stretch r - 1. Each sample's steps
    // come in order, every part takes in every pair in order, and the stages
    // see the stretches in order, so the lines are the same on any number
    // of threads.
    const size_t parts = split.parts;
    const size_t chunks = split.chunks;
    for (sample_work& work : samples) start_stretches(work, split.steps_apart, chunks);
    // Rounds from a stretch's fetching to each later step.
    const size_t recorded = 1;
    const size_t entered = chunks > 0 ? 2 : 1;
    const size_t gathered = entered + 1;
    const size_t lag = split.steps_apart ? gathered + 1 : 1;  // to its judging
    stretch_stages stages;
    const std::vector<size_t> bounds =
        stretch_bounds(pairs, chunks > 0 ? stretch_bases_in_chunks : stretch_bases);
    const size_t stretches = bounds.size() - 1;
    const int32_t ref_id = pairs.front().ref_id;
    // The stretch `behind` rounds behind `round`, if there is one.
    const auto stretch_at = [&](size_t round, size_t behind, size_t s, stretch_place& place) {
        if (round < behind || round - behind >= stretches) return false;
        place.number = round - behind;
        place.begin = bounds[place.number];
        place.end = bounds[place.number + 1];
        place.sites = &sites;
        place.source = &sources[s];
        return true;
    };
    const std::function<void(size_t)> shown = [&](size_t i) {
        show_progress(progress, site_chromosome(run.sites, pairs[i].site_index),
                      pairs[i].site_index + 1, site_count(run.sites));
    };
    const auto judge = [&](size_t round) {
        stretch_place place;
        if (stretch_at(round, lag, 0, place))
            judge_stretch(stages, samples, place.number, pairs, place.begin, place.end, sites,
                          chromosome, run);
    };
    for (size_t round = 0; round < stretches + lag; ++round) {
        const size_t tasks = split.steps_apart ? n * (chunks + parts + 2) + 1 : n + 1;
        run_tasks(workers, tasks, [&](size_t task) {
            if (task == tasks - 1) return judge(round);
            stretch_place place;
            if (!split.steps_apart) {
                if (stretch_at(round, 0, task, place))
                    collect_stretch(samples[task], place, task == 0, summary.samples[task], ref_id,
                                    run.max_distance, task == 0 ? shown : nullptr);
                return;
            }
            if (task < n) {
                if (stretch_at(round, 0, task, place))
                    fetch_stretch(samples[task], place,
                                  chunks == 0 ? &summary.samples[task].filter : nullptr,
                                  task == 0 ? shown : nullptr);
                return;
            }
            task -= n;
            if (task < n * chunks) {
                const size_t s = task / chunks;
                if (stretch_at(round, recorded, s, place))
                    record_chunk(samples[s], place, task % chunks, summary.samples[s].filter);
                return;
            }
            task -= n * chunks;
            if (task < n * parts) {
                const size_t s = task / parts;
                if (stretch_at(round, entered, s, place))
                    enter_stretch(samples[s], place, task % parts, summary.samples[s].filter,
                                  ref_id, run.max_distance);
                return;
            }
            task -= n * parts;
            if (stretch_at(round, gathered, task, place))
                gather_stretch(samples[task], place, task == 0, summary.samples[task]);
        });
    }
    keyed_stage& pair_lines = stages.pair_lines;
    keyed_stage& link_lines = stages.link_lines;
    finish_stage(pair_lines, "pair", "pairs", run, summary, table);
    finish_stage(link_lines, "link", "links", run, summary, table);
    flush_output(run.output);
    run_tasks(workers, n, [&](size_t s) { end_stretches(samples[s]); });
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
    std::array<size_t, 4> pool_queries{};
    for (const auto& query : *queries)
        if (!query.skip) ++pool_queries[query.pool % 4];
    const work_split split = work_split_for(threads, n);
    for (size_t s = 0; s < n; ++s) {
        samples[s].stream = std::move(streams[s]);
        set_read_parts(samples[s].collection, split.parts, pool_queries);
    }
    collection_source source;
    source.queries = queries;
    source.max_distance = run.max_distance;
    // A thread for each sample's fetching, each of its chunks and each part
    // of its reads, and one for the stages.
    worker_pool workers(
        static_cast<unsigned>(std::min<size_t>(threads, n * (split.chunks + split.parts + 1) + 1)));
    progress_line progress = start_progress("sites");
    size_t first_query = 0;  // of the current run, in the list of queries
    for (size_t r = 0; r < plan.size(); ++r) {
        const std::vector<site_pair>& pairs = plan[r];
        const size_t run_query = first_query;
        for (const auto& pair : pairs) first_query += pair.queried ? 1 : 0;
        // A chromosome without an accepted pair leaves every table empty, and
        // its stages would write nothing.
        if (pairs.empty() || !in_part[r]) continue;
        walk_chromosome(run, samples, pairs, run_query, ref_names, source, workers, split,
                        progress, summary, table);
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

}  // namespace linkphase
