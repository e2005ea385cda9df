#include "pair_walk.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "chromosome_sites.h"
#include "chromosome_stages.h"
#include "fatal_error.h"
#include "numbers.h"
#include "pair_part.h"
#include "pair_shares.h"
#include "progress.h"
#include "read_collection.h"
#include "stretch_judging.h"
#include "worker_pool.h"

namespace linkphase {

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
        // Room for a pair after every site of the chromosome's run.
        int64_t run_end = current;
        while (run_end < count && same_chromosome(sites, run_end, current)) ++run_end;
        plan[chromosome].reserve(static_cast<size_t>(run_end - current));
        while (current < count) {
            if (!same_chromosome(sites, current, current + 1)) {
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

// What one sample gathers on the current chromosome. While its query
// results of a stretch are taken, its reads take in those of the stretch
// before, and the stages judge the one before that: the pairs taken are
// kept for two stretches, the results for three, by the stretch's number.
struct sample_work {
    query_stream* stream = nullptr;
    chromosome_collection collection;
    bool warned_of_return = false;  // that reads come back, which keeps them all
    std::array<std::vector<pair_take>, 2> takes;
    // When a stretch's steps are apart: its recorded reads' names, by the
    // stretch's number as the takes, so that the results' reads go as soon
    // as they are taken (on the thread that takes them).
    std::array<recorded_names, 2> names;
    std::array<stretch_result, 3> results;
};

// The steps of a stretch a task takes for a sample: taking its query
// results (the pair tallies, and the letters seen at each site), the reads
// taking them in (then the reads that are done go, and the links that
// became final are handed over), or both, pair by pair, which keeps each
// pair's reads in the cache between the two.
enum class stretch_steps { take, enter, both };

void work_on_stretch(sample_work& work, stretch_steps steps, bool first_sample,
                     const std::vector<site_pair>& pairs, size_t begin, size_t end,
                     const chromosome_sites& sites, const collection_source& source,
                     progress_line* progress, const run_start& run, read_accounting& accounting,
                     std::vector<pair_take>& takes, recorded_names& names, stretch_result& result) {
    const bool taking = steps != stretch_steps::enter;
    const bool entering = steps != stretch_steps::take;
    if (taking) {
        result.pair_tallies.clear();
        takes.resize(steps == stretch_steps::both ? 1 : end - begin);
        if (!entering) names = recorded_names();
    }
    if (entering) result.links.clear();
    size_t links_taken_at = begin;
    for (size_t i = begin; i < end; ++i) {
        pair_take& take = takes[steps == stretch_steps::both ? 0 : i - begin];
        if (taking) {
            take.with_sources = entering;  // both steps here, on this thread
            result.pair_tallies.push_back(take_pair(*work.stream, i, sites, work.collection,
                                                    source, &accounting, take));
            if (!entering) keep_recorded_names(take, names);
            if (progress)
                show_progress(*progress, site_chromosome(run.sites, pairs[i].site_index),
                              pairs[i].site_index + 1, site_count(run.sites));
        }
        if (entering) {
            enter_pair(work.collection, i, sites, source, &accounting.filter, take);
            // The reads of the result are let go here, where they were used
            // (taken apart, they went when they were taken).
            take.alignments.clear();
            // The links that became final on the way (see links_due).
            if (i + 1 < end)
                take_links_when_due(work.collection.links, i + 1, links_taken_at, result.links,
                                    accounting.counts.link_counted);
        }
    }
    if (!entering) return;
    let_reads_go(work.collection, sites, end, pairs.front().ref_id, run.max_distance);
    // Every final link adds its read pairs to the sample's count.
    accounting.counts.link_counted +=
        take_ready_links(work.collection.links, static_cast<uint32_t>(end), &result.links);
    if (!first_sample) index_links(result);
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

// Judging a stretch looks each of the first sample's final links up in
// every other sample's: its time grows with the samples, and on dense sites
// it bounded the rounds (a site every 25 bases, 15 threads: 16 samples
// without their indexes 3.1 s of judging in 3.4 s of rounds, 96 samples
// 20.2 s in 20.3 s, where each round's other steps summed to 2.1-2.5 s on
// their own threads). From eight samples on, a round judges its stretch's
// pairs and links in slices side by side, one for every four samples, at
// most eight.
size_t judging_slices(size_t samples) { return std::clamp<size_t>(samples / 4, 1, 8); }

// The chromosome's stretches in rounds, each sample reading its one stream.
void walk_in_rounds(std::vector<sample_work>& samples, const std::vector<site_pair>& pairs,
                    const chromosome_sites& sites, const std::vector<collection_source>& sources,
                    const std::string& chromosome, const run_start& run, worker_pool& workers,
                    unsigned threads, progress_line& progress, run_summary& summary,
                    stretch_stages& stages) {
    const size_t n = samples.size();
    // With a thread for each step, round r judges stretch r - 2 (tasks 0 to
    // slices - 1), enters stretch r - 1 into each sample's reads (the next n
    // tasks) and takes each sample's results of stretch r (the n after
    // those); on fewer threads, round r judges stretch r - 1 and takes and
    // enters stretch r pair by pair, which costs less CPU. Each sample's
    // steps come in order, and the stages see the stretches in order (the
    // slices after the first judge into stages of their own, added to the
    // chromosome's in order once the round is done), so the lines are the
    // same on any number of threads.
    const bool split = threads >= 2 * n + 1;
    const size_t lag = split ? 2 : 1;  // rounds from a stretch's taking to its judging
    const size_t slices = judging_slices(n);
    std::vector<stretch_stages> slice_stages(slices - 1, stages_for(n));
    const std::vector<size_t> bounds = stretch_bounds(pairs);
    const size_t stretches = bounds.size() - 1;
    for (size_t round = 0; round < stretches + lag; ++round) {
        run_tasks(workers, (split ? 2 * n : n) + slices, [&](size_t task) {
            if (task < slices) {
                if (round < lag) return;
                const size_t stretch = round - lag;
                stretch_stages& own = task == 0 ? stages : slice_stages[task - 1];
                for (size_t s = 0; s < n; ++s) {
                    own.results[s] = &samples[s].results[stretch % 3];
                    own.pileups[s] = &samples[s].collection.pileups;
                }
                const size_t begin = bounds[stretch];
                const size_t count = bounds[stretch + 1] - begin;
                judge_pairs(own, pairs, begin, begin + count * task / slices,
                            begin + count * (task + 1) / slices, sites, run);
                const size_t links = samples[0].results[stretch % 3].links.links.size();
                judge_links(own, sites, chromosome, links * task / slices,
                            links * (task + 1) / slices);
                return;
            }
            const bool entering = split && task - slices < n;
            const size_t s = (task - slices) % n;
            if (entering ? round < 1 || round > stretches : round >= stretches) return;
            const size_t stretch = entering ? round - 1 : round;
            const stretch_steps steps = !split    ? stretch_steps::both
                                        : entering ? stretch_steps::enter
                                                   : stretch_steps::take;
            progress_line* shown = s == 0 && !entering ? &progress : nullptr;
            work_on_stretch(samples[s], steps, s == 0, pairs, bounds[stretch], bounds[stretch + 1],
                            sites, sources[s], shown, run, summary.samples[s],
                            samples[s].takes[stretch % 2], samples[s].names[stretch % 2],
                            samples[s].results[stretch % 3]);
        });
        if (round < lag) continue;
        for (stretch_stages& own : slice_stages) add_stretch_stages(stages, own);
    }
}

// How the samples' files are read: from shares while they fit, then (from
// the first chromosome where one does not) as one stream per sample.
struct sample_reading {
    std::vector<std::unique_ptr<query_stream>> streams;
    bool in_shares = false;
    share_chain chain;
};

// From the chromosome whose first query is `first_query` on, each sample
// reads its one stream, passing over the queries before.
void read_streams_from(sample_reading& reading, size_t first_query, unsigned threads) {
    reading.in_shares = false;
    for (auto& stream : reading.streams) {
        stream->wanted_begin = first_query;
        stream->next_query = first_query;
    }
    read_streams_ahead(reading.streams, threads);
}

void walk_chromosome(run_start& run, std::vector<sample_work>& samples, sample_reading& reading,
                     const std::vector<site_pair>& pairs, size_t first_query,
                     const ref_name_map& ref_names, const collection_source& source_of_all,
                     worker_pool& workers, unsigned threads, progress_line& progress,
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
    stretch_stages stages = stages_for(n);
    const bool queried = std::any_of(pairs.begin(), pairs.end(),
                                     [](const site_pair& pair) { return pair.queried; });
    bool collected = false;
    if (reading.in_shares && queried) {
        // A read that comes back is looked for from where the chromosome's
        // first run starts, as the run before noted it.
        for (size_t s = 0; s < n; ++s) sources[s].chromosome_start = reading.chain.next_start[s];
        std::vector<read_counts> counts_before;
        std::vector<std::array<size_t, 4>> left_before;
        std::vector<chromosome_collection*> collections;
        for (size_t s = 0; s < n; ++s) {
            counts_before.push_back(summary.samples[s].counts);
            left_before.push_back(samples[s].collection.pool_left);
            collections.push_back(&samples[s].collection);
        }
        try {
            collect_in_shares(reading.chain, {reading.streams, collections, sources}, pairs, sites,
                              first_query, chromosome, run, workers, threads, summary, progress,
                              stages);
            collected = true;
        } catch (const share_unfit&) {
            // The chromosome again, as one stream per sample, from where
            // it started; the stream's own finish counts from here on.
            for (size_t s = 0; s < n; ++s) {
                sources[s].chromosome_start.reset();
                summary.samples[s].counts = counts_before[s];
                chromosome_collection& collection = samples[s].collection;
                start_chromosome(collection, sites, first_query);
                collection.pool_left = left_before[s];
                collection.pool_finish = {};
            }
            stages = stages_for(n);
            read_streams_from(reading, first_query, threads);
        }
    }
    if (!collected)
        walk_in_rounds(samples, pairs, sites, sources, chromosome, run, workers, threads, progress,
                       summary, stages);
    keyed_stage& pair_lines = stages.pair_lines;
    keyed_stage& link_lines = stages.link_lines;
    finish_stage(pair_lines, "pair", "pairs", run, summary, table);
    finish_stage(link_lines, "link", "links", run, summary, table);
    flush_output(run.output);
    // Where alignments of a read that left came back, the sample kept every
    // read from there to the chromosome's end: said once per file, in the
    // samples' order, as it costs memory a filter may spare.
    for (size_t s = 0; s < n; ++s) {
        if (!samples[s].collection.reads.keep_all || samples[s].warned_of_return) continue;
        samples[s].warned_of_return = true;
        print_error_line("Warning: input BAM file " + run.bam_paths[s] +
                         " has alignments of a read that come back on chromosome " + chromosome +
                         " (supplementary or secondary alignments, or a read name used twice); "
                         "every read of such a chromosome is kept to its end, which takes more "
                         "memory.");
    }
    run_tasks(workers, n, [&](size_t s) {
        chromosome_collection& collection = samples[s].collection;
        clear_reads(collection.reads);
        collection.links = link_table();
        collection.pileups = std::vector<uint8_t>();
        for (stretch_result& result : samples[s].results) result = stretch_result();
        for (std::vector<pair_take>& takes : samples[s].takes) std::vector<pair_take>().swap(takes);
        for (recorded_names& names : samples[s].names) names = recorded_names();
    });
}

// Many small chromosomes, such as the scaffolds of a draft assembly: more
// than 64 chromosome runs of the part with queried pairs, fewer than 256 of
// them each on average. Each is a round of the samples' steps of its own,
// too short for more threads than samples to gain anything by (they cost
// four times the CPU in wake-ups and made the run slower than on one
// thread); in shares each would also open a share per sample and decompress
// again the blocks it shares with its neighbours.
bool many_small_chromosomes(const std::vector<std::vector<site_pair>>& plan,
                            const std::vector<bool>& in_part) {
    size_t chromosomes = 0;
    size_t queried = 0;
    for (size_t r = 0; r < plan.size(); ++r) {
        if (!in_part[r]) continue;
        const auto asked = std::count_if(plan[r].begin(), plan[r].end(),
                                         [](const site_pair& pair) { return pair.queried; });
        if (asked == 0) continue;
        ++chromosomes;
        queried += static_cast<size_t>(asked);
    }
    return chromosomes > 64 && queried < 256 * chromosomes;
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
    const bool small_chromosomes = many_small_chromosomes(plan, in_part);
    if (small_chromosomes) threads = std::min(threads, std::max(2u, static_cast<unsigned>(n)));
    const auto queries =
        std::make_shared<const std::vector<scheduled_query>>(part_queries(plan, in_part));
    sample_reading reading;
    reading.streams = open_plain_streams(run.files, n, queries, threads);
    reading.in_shares = !small_chromosomes && collects_in_shares(reading.streams, threads);
    if (reading.in_shares) reading.chain.next_start.resize(n);
    else read_streams_ahead(reading.streams, threads);
    std::vector<sample_work> samples(n);
    std::array<size_t, 4> pool_queries{};
    for (const auto& query : *queries)
        if (!query.skip) ++pool_queries[query.pool % 4];
    for (size_t s = 0; s < n; ++s) {
        samples[s].stream = reading.streams[s].get();
        samples[s].collection.pool_left = pool_queries;
    }
    collection_source source;
    source.queries = queries;
    source.max_distance = run.max_distance;
    // From shares, every thread; else up to two threads for each sample
    // (taking its results, and its reads), and one for the stages.
    worker_pool workers(reading.in_shares
                            ? threads
                            : static_cast<unsigned>(std::min<size_t>(threads, 2 * n + 1)));
    progress_line progress = start_progress("sites");
    size_t first_query = 0;  // of the current run, in the list of queries
    for (size_t r = 0; r < plan.size(); ++r) {
        const std::vector<site_pair>& pairs = plan[r];
        const size_t run_query = first_query;
        for (const auto& pair : pairs) first_query += pair.queried ? 1 : 0;
        // A chromosome without an accepted pair leaves every table empty, and
        // its stages would write nothing.
        if (pairs.empty() || !in_part[r]) continue;
        walk_chromosome(run, samples, reading, pairs, run_query, ref_names, source, workers,
                        threads, progress, summary, table);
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
