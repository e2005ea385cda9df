#include "pair_shares.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "fatal_error.h"
#include "progress.h"

namespace linkphase {

namespace {

// The runs cut a chromosome's stretch of the samples' files (their bytes,
// summed) in a few runs for every thread, each of at most `run_bytes`, so
// that the runs in flight hold as many reads at any coverage.
constexpr uint64_t run_bytes = uint64_t{256} << 10;
constexpr size_t runs_per_thread = 4;
// Runs taken ahead of the first one some sample still enters: one per
// thread and two more, while they hold fewer recorded reads than 65,536 per
// sample, 262,144 at least (on dense sites every read is recorded at many
// pairs). With sixteen samples on a site every 25 bases, 262,144 left the
// threads waiting for runs: 3.2-3.4 s against 2.2 s, for 325 MB against 345.
constexpr size_t runs_ahead_more = 2;
size_t recorded_ahead_of(size_t samples) {
    return std::max<size_t>(size_t{1} << 18, samples << 16);
}
// And while the runs taken or being taken, not let go yet, hold fewer bytes
// of each sample's file than this for each thread: a run cannot be shorter
// than an index window, so at deeper coverage fewer of them are in flight,
// and they hold about as many reads as at 30x. With 1 MB the threads
// waited for runs at 90x (0.29-0.35 s against 0.24-0.26 s with 2 MB, for
// 65 MB against 68 MB); at 30x neither binds.
constexpr uint64_t bytes_ahead_per_thread = uint64_t{2} << 20;
// Stretches a sample enters ahead of the one the stages judge next: six
// for up to three samples, fewer for more, three from five on. On dense
// sites judging a stretch takes as long as a sample's entering it, and
// with only two ahead the samples waited for it (a site every 25 bases,
// three samples on 15 threads: 0.82 s against 0.66 s with six, for 8 MB
// more). Each stretch's results are held for every sample: six for
// sixteen samples took 414 MB there instead of 326, three with the runs
// ahead above 357 MB (and two, with those runs, 555 MB: the runs taken
// waited for the samples).
size_t stretches_ahead_of(size_t samples) {
    return std::clamp<size_t>(18 / std::max<size_t>(samples, 1), 3, 6);
}
// Runs hold more memory than streams with many samples (and more the
// denser the sites): on 15 threads, 48 samples on all sites took 3.1 s and
// 462 MB in runs against 3.7 s and 371 MB as streams, 64 samples 4.2 s and
// 595 MB against 4.6 s and 480 MB; on a site every 25 bases 6.0 s and 762
// MB against 6.4 s and 549 MB, and 8.1 s and 986 MB against 8.2 s and 714
// MB. With 96 samples runs gained nothing on all sites (6.1 s either way,
// for 856 MB against 695), so beyond 64 samples they are read as streams.
constexpr size_t least_samples = 1;
constexpr size_t most_samples = 64;
constexpr size_t most_parts = 4;
constexpr size_t most_dense_parts = 8;

// One run of the chromosome's pairs, taken for every sample: by sample, the
// takes and tallies of its pairs, what became of its reads, how its share
// started and where it noted the next one's start.
struct taken_run {
    std::vector<std::vector<pair_take>> takes;
    std::vector<std::vector<compact_tally>> tallies;
    std::vector<recorded_names> names;  // of the recorded reads, which go once taken
    std::vector<read_counts> counts;
    std::vector<share_start> started;
    std::vector<std::optional<pool_state>> noted;
    // A share from a guessed start that failed to read: where the index
    // sent it may not be where the stream ever stands, so it is read again
    // from the exact start. Any other failure is the sample's.
    std::vector<char> guess_failed;
    std::vector<std::exception_ptr> failures;
    std::vector<size_t> recorded;  // by sample: alignments recorded at its pairs
    size_t recorded_ahead = 0;     // what the walk counted of them when taken

    explicit taken_run(size_t n)
        : takes(n), tallies(n), names(n), counts(n), started(n), noted(n), guess_failed(n, 0), failures(n), recorded(n, 0) {}
};

// Where the chromosome's runs begin, in the queries and in the pairs; each
// list ends with the end.
struct run_cut {
    std::vector<size_t> queries;
    std::vector<size_t> pairs;
};

run_cut cut_runs(const std::vector<std::unique_ptr<query_stream>>& streams,
                 const std::vector<site_pair>& pairs, size_t first_query, size_t end_query,
                 unsigned threads) {
    run_cut cut;
    const share_sizes sizes{size_t{threads} * runs_per_thread, run_bytes};
    cut.queries =
        share_starts(streams, first_query, share_targets(streams, first_query, end_query, sizes));
    while (cut.queries.size() > 1 && cut.queries.back() >= end_query) cut.queries.pop_back();
    // A run's pairs: from the one asking its first query (or, asking none,
    // following the query before) to the next run's.
    size_t query = first_query;
    size_t p = 0;
    for (size_t r = 1; r < cut.queries.size(); ++r) {
        cut.pairs.push_back(p);
        for (; p < pairs.size() && query < cut.queries[r]; ++p)
            if (pairs[p].queried) ++query;
    }
    cut.pairs.push_back(p);
    cut.pairs.push_back(pairs.size());
    cut.queries.push_back(end_query);
    return cut;
}

// A failure, with where it stands in the order the samples' steps would
// meet it on one thread: the first of them is the one reported.
struct failure_at {
    std::exception_ptr failure;
    size_t stretch = SIZE_MAX;
    size_t sample = SIZE_MAX;
};

struct chromosome_walk {
    share_chain& chain;
    const chromosome_samples& samples;
    const std::vector<site_pair>& pairs;
    const chromosome_sites& sites;
    const std::string& chromosome;
    const run_start& run;
    run_summary& summary;
    progress_line& progress;
    stretch_stages& stages;
    const size_t n;
    const bool from_file_start;
    run_cut cut;
    std::vector<size_t> query_of_pair;
    std::vector<size_t> run_of_pair;
    std::vector<size_t> bounds;  // of the stretches
    std::vector<size_t> last_run_of_stretch;
    const size_t stretches_ahead;
    std::vector<std::vector<stretch_result>> results;  // by sample, stretches_ahead + 1 in turn
    std::vector<size_t> verified;  // by sample: runs whose start was checked

    // The steps' turns, under `lock`.
    std::mutex lock;
    std::condition_variable changed;
    // Runs are taken sample by sample: step t takes run t / n for sample
    // t % n. A run's room is made when its first sample is taken, and let
    // go once every sample has entered its pairs.
    std::vector<std::unique_ptr<taken_run>> runs;
    std::vector<size_t> taken_runs;  // by sample: runs taken, every one before them too
    std::vector<std::vector<char>> taken;  // by sample, by run
    size_t next_take = 0;
    size_t released = 0;  // runs every sample is past, let go
    size_t recorded_ahead = 0;  // alignments recorded in the runs taken and not let go
    std::vector<std::vector<uint64_t>> step_bytes;  // by run, by sample: the bytes a take reads
    uint64_t bytes_ahead = 0;  // of the takes begun whose runs are not let go
    const uint64_t most_bytes_ahead;
    const size_t most_recorded_ahead;
    std::vector<size_t> entered_runs;  // by sample: runs whose pairs it has entered
    std::vector<size_t> entered;  // by sample: stretches entered
    std::vector<char> entering;   // by sample: a stretch being prepared or finished
    // A sample's reads in parts: a stretch is prepared (its runs checked,
    // its pileups filled), then entered by every part, then settled by
    // every part (the changes the others sent its links made, its final
    // links taken), then finished (the parts' final links handed over
    // together). A part enters the next stretch while the one before is
    // finished, and the next stretch is prepared while the parts enter.
    // By sample (then by part):
    const size_t parts;
    std::vector<size_t> prepared;  // stretches prepared
    std::vector<std::vector<char>> lists_others;  // by stretch: a take lists other alignments
    std::vector<std::vector<size_t>> parts_entered;
    std::vector<std::vector<size_t>> parts_settled;
    std::vector<std::vector<char>> part_entering;  // entering or settling
    std::vector<std::vector<chromosome_collection>> more_parts;  // the parts after the first
    // By stretch parity: each part's links final after the stretch, and their count.
    std::vector<std::array<std::vector<ready_links>, 2>> part_links;
    std::vector<std::array<std::vector<int64_t>, 2>> part_link_counts;
    // Stretches are judged side by side, each into stages of its own (in
    // turn, stretches_ahead + 1 of them), and handed over to the
    // chromosome's stages in order, which keeps their lines and counts in
    // the order of one judging. A stretch's turn (and its results' turn) is
    // free again once it is handed over: no sample begins the stretch that
    // takes it over before then.
    std::vector<stretch_stages> judging_stages;
    std::vector<char> judge_done;  // by the same turn
    size_t judge_next = 0;         // the next stretch to judge
    size_t judged = 0;             // stretches handed over
    size_t busy = 0;  // steps under way
    failure_at failed;

    chromosome_walk(share_chain& chain, const chromosome_samples& samples,
                    const std::vector<site_pair>& pairs, const chromosome_sites& sites,
                    size_t first_query, const std::string& chromosome, const run_start& run,
                    unsigned threads, size_t parts, run_summary& summary,
                    progress_line& progress, stretch_stages& stages)
        : chain(chain), samples(samples), pairs(pairs), sites(sites), chromosome(chromosome),
          run(run), summary(summary), progress(progress), stages(stages),
          n(samples.streams.size()), from_file_start(first_query == 0),
          query_of_pair(pairs.size(), SIZE_MAX), run_of_pair(pairs.size(), 0),
          bounds(stretch_bounds(pairs)), stretches_ahead(stretches_ahead_of(n)),
          results(n, std::vector<stretch_result>(stretches_ahead + 1)), verified(n, 0), taken_runs(n, 0),
          taken(n), most_bytes_ahead(uint64_t{threads} * n * bytes_ahead_per_thread),
          most_recorded_ahead(recorded_ahead_of(n)),
          entered_runs(n, 0), entered(n, 0), entering(n, 0), parts(parts), prepared(n, 0),
          lists_others(n), parts_entered(n, std::vector<size_t>(parts, 0)),
          parts_settled(n, std::vector<size_t>(parts, 0)), part_entering(n, std::vector<char>(parts, 0)), more_parts(n), part_links(n),
          part_link_counts(n), judging_stages(stretches_ahead + 1, stages_for(n)),
          judge_done(stretches_ahead + 1, 0) {
        for (size_t s = 0; s < n; ++s) {
            lists_others[s].assign(bounds.size() - 1, 0);
            for (size_t parity = 0; parity < 2; ++parity) {
                part_links[s][parity].resize(parts);
                part_link_counts[s][parity].assign(parts, 0);
            }
            chromosome_collection& first = *samples.collections[s];
            first.part = 0;
            first.parts = static_cast<uint32_t>(parts);
            for (auto& outboxes : first.link_outboxes) outboxes.assign(parts, {});
            more_parts[s].resize(parts - 1);
            for (size_t q = 1; q < parts; ++q) {
                chromosome_collection& c = more_parts[s][q - 1];
                start_chromosome(c, sites, first_query);
                c.pileups.clear();  // the first part's are the sample's
                c.pool_left = first.pool_left;
                c.pool_finish = first.pool_finish;
                c.part = static_cast<uint32_t>(q);
                c.parts = static_cast<uint32_t>(parts);
                for (auto& outboxes : c.link_outboxes) outboxes.assign(parts, {});
            }
        }
        size_t query = first_query;
        for (size_t i = 0; i < pairs.size(); ++i)
            if (pairs[i].queried) query_of_pair[i] = query++;
        cut = cut_runs(samples.streams, pairs, first_query, query, threads);
        for (size_t r = 0; r + 1 < cut.pairs.size(); ++r)
            for (size_t i = cut.pairs[r]; i < cut.pairs[r + 1]; ++i) run_of_pair[i] = r;
        for (size_t g = 0; g + 1 < bounds.size(); ++g)
            last_run_of_stretch.push_back(run_of_pair[bounds[g + 1] - 1]);
        runs.resize(run_count());
        step_bytes.resize(run_count());
        for (size_t r = 0; r < run_count(); ++r)
            for (size_t s = 0; s < n; ++s)
                step_bytes[r].push_back(share_bytes(*samples.streams[s], bounds_of(r)));
        for (auto& of_sample : taken) of_sample.assign(run_count(), 0);
    }

    size_t run_count() const { return cut.queries.size() - 1; }
    size_t stretch_count() const { return bounds.size() - 1; }
    share_bounds bounds_of(size_t r) const {
        return {cut.queries[r], cut.queries[r + 1], r == 0 && from_file_start};
    }

    // Takes run `r` for sample `s` from a share that starts as `start`
    // says (guessed when nothing is given).
    void take_sample(taken_run& done, size_t r, size_t s, const std::optional<pool_state>& start) {
        done.guess_failed[s] = 0;
        done.failures[s] = nullptr;
        try {
            share opened = open_share(*samples.streams[s], bounds_of(r), start);
            read_accounting accounting{summary.samples[s].filter, {}};
            std::vector<uint32_t> slots;
            const size_t begin = cut.pairs[r];
            const size_t end = cut.pairs[r + 1];
            done.takes[s].assign(end - begin, pair_take());
            done.recorded[s] = 0;
            done.tallies[s].resize(end - begin);
            recorded_names& names = done.names[s];
            names = recorded_names();
            for (size_t i = begin; i < end; ++i) {
                pair_take& take = done.takes[s][i - begin];
                done.tallies[s][i - begin] = take_query_result(
                    *opened.stream, query_of_pair[i], pairs[i], run.max_distance, &accounting,
                    slots, take);
                keep_recorded_names(take, names);
                if (parts > 1) group_by_part(take, static_cast<uint32_t>(parts));
                done.recorded[s] += take.recorded.size();
            }
            names.recent = {};
            done.noted[s] = finish_share(opened);
            done.started[s] = std::move(opened.start);
            done.counts[s] = accounting.counts;
        } catch (const fatal_error&) {
            if (start || bounds_of(r).first || r == 0) done.failures[s] = std::current_exception();
            else done.guess_failed[s] = 1;
        } catch (...) {
            done.failures[s] = std::current_exception();
        }
    }

    void take_first(taken_run& done, size_t r, size_t s) {
        if (r > 0 || from_file_start) {
            take_sample(done, r, s, std::nullopt);
        } else if (chain.next_start[s]) {
            take_sample(done, r, s, chain.next_start[s]);
        } else {
            // The share before passed this one's start without standing at it.
            done.failures[s] = std::make_exception_ptr(share_unfit{});
        }
    }

    // Before sample `s` enters the pairs of run `r`: a run started from a
    // guess is checked against where the run before noted it must start,
    // and taken again from there when the guess was wrong.
    void check_start(size_t s, size_t r) {
        taken_run& done = *runs[r];
        if (r > 0) {
            if (!chain.next_start[s]) throw share_unfit{};
            if (!done.failures[s] &&
                (done.guess_failed[s] ||
                 !start_agrees(*samples.streams[s]->queries, bounds_of(r), done.started[s],
                               *chain.next_start[s])))
                take_sample(done, r, s, chain.next_start[s]);
        }
        if (done.failures[s]) std::rethrow_exception(done.failures[s]);
        add_counts(summary.samples[s].counts, done.counts[s]);
        chain.next_start[s] = done.noted[s];
        verified[s] = r + 1;
    }

    chromosome_collection& part_of(size_t s, size_t q) {
        return q == 0 ? *samples.collections[s] : more_parts[s][q - 1];
    }
    pair_take& take_of(size_t s, size_t i) {
        const size_t r = run_of_pair[i];
        return runs[r]->takes[s][i - cut.pairs[r]];
    }

    // Before the parts enter stretch `g` of sample `s`: the runs it reaches
    // are checked, the pileups filled and the tallies handed over.
    void prepare_stretch(size_t s, size_t g) {
        chromosome_collection& c = *samples.collections[s];
        stretch_result& result = results[s][g % results[s].size()];
        result.pair_tallies.clear();
        for (size_t i = bounds[g]; i < bounds[g + 1]; ++i) {
            const size_t r = run_of_pair[i];
            if (r >= verified[s]) check_start(s, r);
            const pair_take& take = take_of(s, i);
            add_pileups(c, sites, i, take);
            if (take.lists_others) lists_others[s][g] = 1;
            result.pair_tallies.push_back(std::move(runs[r]->tallies[s][i - cut.pairs[r]]));
        }
    }

    // Part `q` of sample `s` enters the stretch's pairs and lets its reads
    // go. Whether the file lists other alignments is told every part, as
    // one collection would know it by the stretch's end.
    void enter_part(size_t s, size_t g, size_t q) {
        chromosome_collection& c = part_of(s, q);
        if (lists_others[s][g]) c.reads.others_listed = true;
        c.stretch = g;
        for (auto& updates : c.link_outboxes[g % 2]) updates.clear();
        const size_t end = bounds[g + 1];
        size_t links_taken_at = bounds[g];
        for (size_t i = bounds[g]; i < end; ++i) {
            enter_pair(c, i, sites, samples.sources[s], &summary.samples[s].filter, take_of(s, i));
            // With more parts, a link is final only once the others' changes are in.
            if (parts == 1 && i + 1 < end)
                take_links_when_due(c.links, i + 1, links_taken_at, part_links[s][g % 2][0],
                                    part_link_counts[s][g % 2][0]);
        }
        let_reads_go(c, sites, end, pairs.front().ref_id, run.max_distance);
    }

    // Once every part entered the stretch: part `q` makes the changes the
    // others sent its links, and takes its final ones.
    void settle_part(size_t s, size_t g, size_t q) {
        chromosome_collection& c = part_of(s, q);
        for (size_t other = 0; other < parts; ++other)
            if (other != q) take_link_updates(c.links, part_of(s, other).link_outboxes[g % 2][q]);
        part_link_counts[s][g % 2][q] += take_ready_links(
            c.links, static_cast<uint32_t>(bounds[g + 1]), &part_links[s][g % 2][q]);
    }

    // The parts' final links (each link is one part's) are the sample's;
    // the stretch's takes and the runs it finished go.
    void finish_stretch(size_t s, size_t g) {
        stretch_result& result = results[s][g % results[s].size()];
        result.links.clear();
        if (parts == 1) {
            std::swap(result.links, part_links[s][g % 2][0]);
        } else {
            for (const ready_links& links : part_links[s][g % 2]) append_ready_links(result.links, links);
        }
        // The parts' lists and counts start empty for the stretch after the next.
        for (ready_links& links : part_links[s][g % 2]) links.clear();
        // Every final link adds its read pairs to the sample's count.
        for (int64_t& count : part_link_counts[s][g % 2]) {
            summary.samples[s].counts.link_counted += count;
            count = 0;
        }
        if (s > 0) index_links(result);
        for (size_t i = bounds[g]; i < bounds[g + 1]; ++i) {
            // The reads of the result are let go here, where they were used.
            take_of(s, i) = pair_take();
            const size_t r = run_of_pair[i];
            if (i + 1 == cut.pairs[r + 1]) pass_run(s, r);
        }
    }

    // The whole stretch on one thread, with the reads in one part.
    void enter_stretch(size_t s, size_t g) {
        prepare_stretch(s, g);
        enter_part(s, g, 0);
        settle_part(s, g, 0);
        finish_stretch(s, g);
    }

    // Sample `s` has entered every pair of run `r`: the runs every sample
    // has entered go, and more may be taken.
    void pass_run(size_t s, size_t r) {
        std::vector<std::unique_ptr<taken_run>> gone;  // let go once the lock is free again
        std::lock_guard<std::mutex> guard(lock);
        entered_runs[s] = r + 1;
        const size_t least = *std::min_element(entered_runs.begin(), entered_runs.end());
        while (released < least) {
            recorded_ahead -= runs[released]->recorded_ahead;
            for (const uint64_t bytes : step_bytes[released]) bytes_ahead -= bytes;
            gone.push_back(std::move(runs[released++]));
        }
        changed.notify_one();
    }

    void judge(size_t g) {
        stretch_stages& own = judging_stages[g % judging_stages.size()];
        for (size_t s = 0; s < n; ++s) {
            own.results[s] = &results[s][g % results[s].size()];
            own.pileups[s] = &samples.collections[s]->pileups;
        }
        judge_stretch(own, pairs, bounds[g], bounds[g + 1], sites, chromosome, run);
    }

    // Under the lock: the stretches judged, in order from the first not
    // handed over, go to the chromosome's stages.
    void hand_over_judged() {
        const size_t turns = judging_stages.size();
        for (; judged < judge_next && judge_done[judged % turns]; ++judged) {
            add_stretch_stages(stages, judging_stages[judged % turns]);
            judge_done[judged % turns] = 0;
            const site_pair& last = pairs[bounds[judged + 1] - 1];
            show_progress(progress, site_chromosome(run.sites, last.site_index),
                          last.site_index + 1, site_count(run.sites));
        }
    }

    // The steps, each picked under the lock and done outside it. With the
    // reads in one part, a sample's stretch is one step (enter); in more,
    // it is prepared, entered by each part, and finished.
    enum class step_kind { none, judge, enter, prepare, enter_part, settle_part, finish, take };
    struct step {
        step_kind kind = step_kind::none;
        size_t index = 0;   // the stretch or run
        size_t sample = 0;
        size_t part = 0;
    };

    // After a failure, only the steps that one thread would have done
    // before it go on, so that the failure reported is the same on any
    // number of threads.
    bool comes_before_failure(size_t g, size_t s) const {
        return !failed.failure || g < failed.stretch || (g == failed.stretch && s < failed.sample);
    }

    // The step sample `s` can take next on its stretches, if any: finishing
    // the stretch its parts are past, else a part settling or entering
    // (part `own_part` when it can), else preparing the next stretch.
    step sample_step(size_t s, size_t own_part) const {
        const size_t stretches = stretch_count();
        const size_t g = entered[s];
        const auto can_begin = [&](size_t h) {
            return h < stretches && h < judged + stretches_ahead &&
                   last_run_of_stretch[h] < taken_runs[s] && comes_before_failure(h, s);
        };
        if (parts == 1) {
            if (entering[s] || !can_begin(g)) return {};
            return {step_kind::enter, g, s, 0};
        }
        if (g < stretches && !entering[s] && comes_before_failure(g, s) &&
            std::all_of(parts_settled[s].begin(), parts_settled[s].end(),
                        [&](size_t h) { return h > g; }))
            return {step_kind::finish, g, s, 0};
        step found;
        for (size_t q = 0; q < parts; ++q) {
            if (part_entering[s][q]) continue;
            const size_t h = parts_settled[s][q];
            step next;
            if (parts_entered[s][q] > h) {
                // Settling waits for every part to have entered the stretch.
                if (std::all_of(parts_entered[s].begin(), parts_entered[s].end(),
                                [&](size_t e) { return e > h; }))
                    next = {step_kind::settle_part, h, s, q};
            } else if (h < prepared[s] && h <= g + 1) {
                // A part is at most one stretch ahead of the finishing, whose
                // links of the stretch before it still holds.
                next = {step_kind::enter_part, h, s, q};
            }
            if (next.kind == step_kind::none || !comes_before_failure(h, s)) continue;
            if (found.kind == step_kind::none || q == own_part) found = next;
        }
        if (found.kind != step_kind::none) return found;
        const size_t p = prepared[s];
        if (!entering[s] && p <= g + 1 && can_begin(p)) return {step_kind::prepare, p, s, 0};
        return {};
    }

    // `own` is the sample (and part) the calling thread entered last: its
    // reads, links and pileups are still in that thread's cache, so its
    // next stretch goes to the same thread when it can (entering on another
    // core cost add_read and add_pileups three to eight times their time).
    step pick(size_t most_ahead, size_t own, size_t own_part) const {
        const size_t stretches = stretch_count();
        // The thread's own sample, else judging, else the sample furthest behind.
        if (own < n) {
            const step next = sample_step(own, own_part);
            if (next.kind != step_kind::none) return next;
        }
        if (judge_next < stretches && !failed.failure &&
            std::all_of(entered.begin(), entered.end(), [&](size_t e) { return e > judge_next; }))
            return {step_kind::judge, judge_next, 0, 0};
        step best;
        for (size_t s = 0; s < n; ++s) {
            if (s == own) continue;
            const step next = sample_step(s, parts);
            if (next.kind == step_kind::none) continue;
            if (best.kind == step_kind::none || entered[s] < entered[best.sample]) best = next;
        }
        if (best.kind != step_kind::none) return best;
        const size_t r = next_take / n;
        const bool needed = !failed.failure || (failed.stretch < stretches &&
                                                r <= last_run_of_stretch[failed.stretch]);
        // Beyond the runs ahead, those the stretch of the sample furthest
        // behind needs (a stretch may span more runs than that).
        const size_t behind = *std::min_element(entered.begin(), entered.end());
        const bool room = (r < released + most_ahead && recorded_ahead < most_recorded_ahead &&
                           bytes_ahead < most_bytes_ahead) ||
                          (behind < stretches && r <= last_run_of_stretch[behind]);
        if (needed && room && r < run_count()) return {step_kind::take, r, next_take % n, 0};
        return {};
    }

    void work(size_t most_ahead) {
        std::unique_lock<std::mutex> guard(lock);
        size_t own = n;  // the sample (and part) this thread entered last
        size_t own_part = 0;
        for (;;) {
            step next;
            changed.wait(guard, [&] {
                next = pick(most_ahead, own, own_part);
                return next.kind != step_kind::none || judged == stretch_count() ||
                       (failed.failure && busy == 0);
            });
            if (next.kind == step_kind::none) return;
            // A failure of the step, or of what it needs under the lock: every
            // step that starts ends below, where `busy` comes down again.
            std::exception_ptr failure;
            ++busy;
            if (next.kind == step_kind::judge) ++judge_next;
            if (next.kind == step_kind::enter || next.kind == step_kind::prepare ||
                next.kind == step_kind::finish)
                entering[next.sample] = 1;
            if (next.kind == step_kind::enter_part || next.kind == step_kind::settle_part)
                part_entering[next.sample][next.part] = 1;
            if (next.kind == step_kind::take) {
                bytes_ahead += step_bytes[next.index][next.sample];
                ++next_take;
                if (!runs[next.index]) {
                    try {
                        runs[next.index] = std::make_unique<taken_run>(n);
                    } catch (...) {
                        failure = std::current_exception();
                    }
                }
            }
            // Waiting threads are woken one at a time: each that finds a
            // step wakes the next while steps are left.
            if (pick(most_ahead, n, parts).kind != step_kind::none) changed.notify_one();
            guard.unlock();
            if (!failure) try {
                switch (next.kind) {
                    case step_kind::judge: judge(next.index); break;
                    case step_kind::enter: enter_stretch(next.sample, next.index); break;
                    case step_kind::prepare: prepare_stretch(next.sample, next.index); break;
                    case step_kind::enter_part:
                        enter_part(next.sample, next.index, next.part);
                        break;
                    case step_kind::settle_part:
                        settle_part(next.sample, next.index, next.part);
                        break;
                    case step_kind::finish: finish_stretch(next.sample, next.index); break;
                    case step_kind::take: take_first(*runs[next.index], next.index, next.sample); break;
                    case step_kind::none: break;
                }
            } catch (...) {
                failure = std::current_exception();
            }
            guard.lock();
            --busy;
            switch (next.kind) {
                case step_kind::judge:
                    if (!failure) {
                        judge_done[next.index % judging_stages.size()] = 1;
                        try {
                            hand_over_judged();
                        } catch (...) {
                            failure = std::current_exception();
                        }
                    }
                    break;
                case step_kind::enter:
                case step_kind::finish:
                    entering[next.sample] = 0;
                    if (!failure) ++entered[next.sample];
                    if (next.kind == step_kind::enter) {
                        own = next.sample;
                        own_part = 0;
                    }
                    break;
                case step_kind::prepare:
                    entering[next.sample] = 0;
                    if (!failure) ++prepared[next.sample];
                    break;
                case step_kind::enter_part:
                case step_kind::settle_part:
                    part_entering[next.sample][next.part] = 0;
                    if (!failure) {
                        if (next.kind == step_kind::enter_part) ++parts_entered[next.sample][next.part];
                        else ++parts_settled[next.sample][next.part];
                    }
                    own = next.sample;
                    own_part = next.part;
                    break;
                case step_kind::take: {
                    if (runs[next.index]) {
                        recorded_ahead += runs[next.index]->recorded[next.sample];
                        runs[next.index]->recorded_ahead += runs[next.index]->recorded[next.sample];
                    }
                    std::vector<char>& of_sample = taken[next.sample];
                    of_sample[next.index] = failure ? 0 : 1;
                    size_t& upto = taken_runs[next.sample];
                    while (upto < run_count() && of_sample[upto]) ++upto;
                    break;
                }
                case step_kind::none:
                    break;
            }
            if (failure) {
                const size_t g = next.kind == step_kind::take ? 0 : next.index;
                const size_t s = next.kind == step_kind::take ? 0 : next.sample;
                if (comes_before_failure(g, s)) failed = {failure, g, s};
            }
            if (judged == stretch_count() || (failed.failure && busy == 0)) changed.notify_all();
            else changed.notify_one();
        }
    }
};

// How many parts a sample's reads are entered in: with few samples on many
// threads, each sample's entering alone bounds the wall time. One for
// every three threads per sample, at most four; twice as many, at most
// eight, where the sites are dense (a pair every 100 bases or closer),
// where entering weighs more against the rest: a site every 25 bases, one
// sample on 15 threads took 0.27 s in eight parts against 0.35 s in four,
// where on all sites eight cost 2-4 % more CPU for no time gained.
size_t parts_of_reads(size_t samples, unsigned threads, const std::vector<site_pair>& pairs) {
    const size_t parts = threads / (3 * std::max<size_t>(samples, 1));
    if (parts < 2 || pairs.empty()) return 1;
    const int64_t span = int64_t{pairs.back().first} - pairs.front().first;
    const bool dense = static_cast<int64_t>(pairs.size()) * 100 >= span;
    return dense ? std::min(2 * parts, most_dense_parts) : std::min(parts, most_parts);
}

}  // namespace

bool collects_in_shares(const std::vector<std::unique_ptr<query_stream>>& streams,
                        unsigned threads) {
    if (threads < 2 || streams.size() < least_samples || streams.size() > most_samples ||
        !shares_fit(streams))
        return false;
    const auto& queries = *streams.front()->queries;
    return std::none_of(queries.begin(), queries.end(), [](const auto& q) { return q.skip; });
}

void collect_in_shares(share_chain& chain, const chromosome_samples& samples,
                       const std::vector<site_pair>& pairs, const chromosome_sites& sites,
                       size_t first_query, const std::string& chromosome, const run_start& run,
                       worker_pool& workers, unsigned threads, run_summary& summary,
                       progress_line& progress, stretch_stages& stages) {
    chromosome_walk walk(chain, samples, pairs, sites, first_query, chromosome, run, threads,
                         parts_of_reads(samples.streams.size(), threads, pairs), summary, progress,
                         stages);
    const size_t most_ahead = size_t{threads} + runs_ahead_more;
    // No more threads than steps could run at once: a small chromosome
    // (a scaffold of a draft assembly, say) wakes no more than it needs.
    const size_t at_once = walk.run_count() * walk.n + walk.n * walk.parts + 1;
    run_tasks(workers, std::min<size_t>(threads, at_once), [&](size_t) { walk.work(most_ahead); });
    // The sample's collection is one part again; a read that came back in
    // any part is said of the sample.
    for (size_t s = 0; s < walk.n; ++s) {
        chromosome_collection& c = *samples.collections[s];
        c.parts = 1;
        for (const chromosome_collection& part : walk.more_parts[s])
            if (part.reads.keep_all) c.reads.keep_all = true;
    }
    if (walk.failed.failure) std::rethrow_exception(walk.failed.failure);
}

}  // namespace linkphase
