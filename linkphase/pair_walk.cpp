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

// What one sample hands the stages after a stretch: the tallies of its
// pairs, and the links that became final (in the order its table gave them;
// the later samples' found by key through `link_slots`, 1 + a place in
// `links` by open addressing, 0 free). The stages read the letters at a
// final link's sites from the sample's pileups while later stretches are
// taken: no later pair reads at those sites, so those letters are final
// too, and the later pairs write elsewhere.
struct stretch_result {
    std::vector<tally> pair_tallies;
    std::vector<ready_link> links;
    std::vector<uint32_t> link_slots;
};

// What one sample gathers on the current chromosome. While its query
// results of a stretch are taken, its reads take in those of the stretch
// before, and the stages judge the one before that: the pairs taken are
// kept for two stretches, the results for three, by the stretch's number.
struct sample_work {
    std::unique_ptr<query_stream> stream;
    chromosome_collection collection;
    std::array<std::vector<pair_take>, 2> takes;
    std::array<stretch_result, 3> results;
};

// A chromosome is collected stretch by stretch, all samples together: at most
// this many pairs, over at most this many bases from the stretch's first
// site. After each stretch, the pairs and the links that have become final
// are handed to the stages and the reads that are done let go.
constexpr size_t stretch_pairs = 1024;
constexpr int64_t stretch_bases = 40000;

// Where each stretch begins, and the end of the last.
std::vector<size_t> stretch_bounds(const std::vector<site_pair>& pairs) {
    std::vector<size_t> bounds{0};
    while (bounds.back() < pairs.size()) {
        const size_t begin = bounds.back();
        size_t end = begin + 1;
        while (end < pairs.size() && end - begin < stretch_pairs &&
               std::llabs(static_cast<int64_t>(pairs[end].first) - pairs[begin].first) <=
                   stretch_bases)
            ++end;
        bounds.push_back(end);
    }
    return bounds;
}

size_t link_home(uint64_t key, size_t mask) {
    return static_cast<size_t>((key * 0x9e3779b97f4a7c15ull) >> 32) & mask;
}

void index_links(stretch_result& result) {
    size_t size = 16;
    while (size < 2 * result.links.size()) size *= 2;
    result.link_slots.assign(size, 0);
    const size_t mask = size - 1;
    for (size_t k = 0; k < result.links.size(); ++k) {
        size_t at = link_home(result.links[k].key, mask);
        while (result.link_slots[at] != 0) at = (at + 1) & mask;
        result.link_slots[at] = static_cast<uint32_t>(k + 1);
    }
}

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
                     std::vector<pair_take>& takes, stretch_result& result) {
    const bool taking = steps != stretch_steps::enter;
    const bool entering = steps != stretch_steps::take;
    if (taking) {
        result.pair_tallies.clear();
        takes.resize(steps == stretch_steps::both ? 1 : end - begin);
    }
    for (size_t i = begin; i < end; ++i) {
        pair_take& take = takes[steps == stretch_steps::both ? 0 : i - begin];
        if (taking) {
            result.pair_tallies.push_back(take_pair(*work.stream, i, sites, work.collection,
                                                    source, &accounting, take));
            if (progress)
                show_progress(*progress, site_chromosome(run.sites, pairs[i].site_index),
                              pairs[i].site_index + 1, site_count(run.sites));
        }
        if (entering) {
            enter_pair(work.collection, i, sites, source, &accounting.filter, take);
            // The reads of the result are let go here, where they were used.
            take.alignments.clear();
        }
    }
    if (!entering) return;
    let_reads_go(work.collection, sites, end, pairs.front().ref_id, run.max_distance);
    // Every final link adds its read pairs to the sample's count.
    result.links.clear();
    accounting.counts.link_counted +=
        take_ready_links(work.collection.links, static_cast<uint32_t>(end), &result.links);
    if (!first_sample) index_links(result);
}

// The counts of the link with this key among a sample's final links, or null.
const link_counts* counts_of_link(const stretch_result& result, uint64_t key) {
    const size_t mask = result.link_slots.size() - 1;
    for (size_t at = link_home(key, mask); result.link_slots[at] != 0; at = (at + 1) & mask) {
        const ready_link& link = result.links[result.link_slots[at] - 1];
        if (link.key == key) return &link.counts;
    }
    return nullptr;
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

void judge_stretch(stretch_stages& stages, std::vector<sample_work>& samples, size_t held,
                   const std::vector<site_pair>& pairs, size_t begin, size_t end,
                   const chromosome_sites& sites, const std::string& chromosome,
                   const run_start& run) {
    const size_t n = samples.size();
    stages.tallies.resize(n);
    for (size_t i = begin; i < end; ++i) {
        // A key that comes again later takes the later pair's tallies.
        if (sites.superseded[i]) continue;
        for (size_t s = 0; s < n; ++s)
            stages.tallies[s] = std::move(samples[s].results[held].pair_tallies[i - begin]);
        pair_stage_of_key(pair_key(run.sites, pairs[i]), stages.tallies, stages.pair_lines);
    }
    stages.counts.resize(n);
    stages.first_letters.resize(n);
    stages.second_letters.resize(n);
    for (const ready_link& link : samples[0].results[held].links) {
        bool any = false;
        for (const int32_t count : link.counts) any = any || count > 0;
        if (!any) continue;
        stages.counts[0] = &link.counts;
        for (size_t s = 1; s < n; ++s)
            stages.counts[s] = counts_of_link(samples[s].results[held], link.key);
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

void walk_chromosome(run_start& run, std::vector<sample_work>& samples,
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
    // With a thread for each step, round r judges stretch r - 2 (task 0),
    // enters stretch r - 1 into each sample's reads (tasks 1 to n) and
    // takes each sample's results of stretch r (tasks n + 1 to 2n); on fewer
    // threads, round r judges stretch r - 1 and takes and enters stretch r
    // pair by pair, which costs less CPU. Each sample's steps come in order,
    // and the stages see the stretches in order, so the lines are the same
    // on any number of threads.
    const bool split = threads >= 2 * n + 1;
    const size_t lag = split ? 2 : 1;  // rounds from a stretch's taking to its judging
    stretch_stages stages;
    const std::vector<size_t> bounds = stretch_bounds(pairs);
    const size_t stretches = bounds.size() - 1;
    for (size_t round = 0; round < stretches + lag; ++round) {
        run_tasks(workers, (split ? 2 * n : n) + 1, [&](size_t task) {
            if (task == 0) {
                if (round < lag) return;
                const size_t stretch = round - lag;
                judge_stretch(stages, samples, stretch % 3, pairs, bounds[stretch],
                              bounds[stretch + 1], sites, chromosome, run);
                return;
            }
            const bool entering = split && task <= n;
            const size_t s = (task - 1) % n;
            if (entering ? round < 1 || round > stretches : round >= stretches) return;
            const size_t stretch = entering ? round - 1 : round;
            const stretch_steps steps = !split    ? stretch_steps::both
                                        : entering ? stretch_steps::enter
                                                   : stretch_steps::take;
            progress_line* shown = s == 0 && !entering ? &progress : nullptr;
            work_on_stretch(samples[s], steps, s == 0, pairs, bounds[stretch], bounds[stretch + 1],
                            sites, sources[s], shown, run, summary.samples[s],
                            samples[s].takes[stretch % 2], samples[s].results[stretch % 3]);
        });
    }
    keyed_stage& pair_lines = stages.pair_lines;
    keyed_stage& link_lines = stages.link_lines;
    finish_stage(pair_lines, "pair", "pairs", run, summary, table);
    finish_stage(link_lines, "link", "links", run, summary, table);
    flush_output(run.output);
    run_tasks(workers, n, [&](size_t s) {
        chromosome_collection& collection = samples[s].collection;
        clear_reads(collection.reads);
        collection.links = link_table();
        collection.pileups = std::vector<uint8_t>();
        for (stretch_result& result : samples[s].results) result = stretch_result();
        for (std::vector<pair_take>& takes : samples[s].takes) std::vector<pair_take>().swap(takes);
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
    std::array<size_t, 4> pool_queries{};
    for (const auto& query : *queries)
        if (!query.skip) ++pool_queries[query.pool % 4];
    for (size_t s = 0; s < n; ++s) {
        samples[s].stream = std::move(streams[s]);
        samples[s].collection.pool_left = pool_queries;
    }
    collection_source source;
    source.queries = queries;
    source.max_distance = run.max_distance;
    // Up to two threads for each sample (taking its results, and its
    // reads), and one for the stages.
    worker_pool workers(static_cast<unsigned>(std::min<size_t>(threads, 2 * n + 1)));
    progress_line progress = start_progress("sites");
    size_t first_query = 0;  // of the current run, in the list of queries
    for (size_t r = 0; r < plan.size(); ++r) {
        const std::vector<site_pair>& pairs = plan[r];
        const size_t run_query = first_query;
        for (const auto& pair : pairs) first_query += pair.queried ? 1 : 0;
        // A chromosome without an accepted pair leaves every table empty, and
        // its stages would write nothing.
        if (pairs.empty() || !in_part[r]) continue;
        walk_chromosome(run, samples, pairs, run_query, ref_names, source, workers, threads,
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
