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
// thread and two more, while they hold fewer recorded reads than this (on
// dense sites every read is recorded at many pairs).
constexpr size_t runs_ahead_more = 2;
constexpr size_t most_recorded_ahead = size_t{1} << 18;
// Stretches a sample enters ahead of the one the stages judge next.
constexpr size_t stretches_ahead = 2;
// One sample gains no wall time from shares, its entering bounds the run
// either way, while the runs it holds grow with the coverage (a run is an
// index window at least); beyond 16 samples the runs hold more memory than
// the streams, and on dense sites gain no time.
constexpr size_t least_samples = 2;
constexpr size_t most_samples = 16;

// One run of the chromosome's pairs, taken for every sample: by sample, the
// takes and tallies of its pairs, what became of its reads, how its share
// started and where it noted the next one's start.
struct taken_run {
    std::vector<std::vector<pair_take>> takes;
    std::vector<std::vector<tally>> tallies;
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
    std::vector<std::array<stretch_result, stretches_ahead + 1>> results;  // by sample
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
    std::vector<size_t> entered_runs;  // by sample: runs whose pairs it has entered
    std::vector<size_t> entered;  // by sample: stretches entered
    std::vector<char> entering;
    size_t judged = 0;
    bool judging = false;
    size_t busy = 0;  // steps under way
    failure_at failed;

    chromosome_walk(share_chain& chain, const chromosome_samples& samples,
                    const std::vector<site_pair>& pairs, const chromosome_sites& sites,
                    size_t first_query, const std::string& chromosome, const run_start& run,
                    unsigned threads, run_summary& summary, progress_line& progress,
                    stretch_stages& stages)
        : chain(chain), samples(samples), pairs(pairs), sites(sites), chromosome(chromosome),
          run(run), summary(summary), progress(progress), stages(stages),
          n(samples.streams.size()), from_file_start(first_query == 0),
          query_of_pair(pairs.size(), SIZE_MAX), run_of_pair(pairs.size(), 0),
          bounds(stretch_bounds(pairs)), results(n), verified(n, 0), taken_runs(n, 0),
          taken(n), entered_runs(n, 0), entered(n, 0), entering(n, 0) {
        size_t query = first_query;
        for (size_t i = 0; i < pairs.size(); ++i)
            if (pairs[i].queried) query_of_pair[i] = query++;
        cut = cut_runs(samples.streams, pairs, first_query, query, threads);
        for (size_t r = 0; r + 1 < cut.pairs.size(); ++r)
            for (size_t i = cut.pairs[r]; i < cut.pairs[r + 1]; ++i) run_of_pair[i] = r;
        for (size_t g = 0; g + 1 < bounds.size(); ++g)
            last_run_of_stretch.push_back(run_of_pair[bounds[g + 1] - 1]);
        runs.resize(run_count());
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

    void enter_stretch(size_t s, size_t g) {
        chromosome_collection& c = *samples.collections[s];
        const collection_source& source = samples.sources[s];
        stretch_result& result = results[s][g % results[s].size()];
        result.pair_tallies.clear();
        const size_t begin = bounds[g];
        const size_t end = bounds[g + 1];
        for (size_t i = begin; i < end; ++i) {
            const size_t r = run_of_pair[i];
            if (r >= verified[s]) check_start(s, r);
            taken_run& done = *runs[r];
            pair_take& take = done.takes[s][i - cut.pairs[r]];
            add_pileups(c, sites, i, take);
            enter_pair(c, i, sites, source, &summary.samples[s].filter, take);
            // The reads of the result are let go here, where they were used.
            take = pair_take();
            result.pair_tallies.push_back(std::move(done.tallies[s][i - cut.pairs[r]]));
            if (i + 1 == cut.pairs[r + 1]) pass_run(s, r);
        }
        let_reads_go(c, sites, end, pairs.front().ref_id, run.max_distance);
        // Every final link adds its read pairs to the sample's count.
        result.links.clear();
        summary.samples[s].counts.link_counted +=
            take_ready_links(c.links, static_cast<uint32_t>(end), &result.links);
        if (s > 0) index_links(result);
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
            gone.push_back(std::move(runs[released++]));
        }
        changed.notify_one();
    }

    void judge(size_t g) {
        for (size_t s = 0; s < n; ++s) {
            stages.results[s] = &results[s][g % results[s].size()];
            stages.pileups[s] = &samples.collections[s]->pileups;
        }
        judge_stretch(stages, pairs, bounds[g], bounds[g + 1], sites, chromosome, run);
        const site_pair& last = pairs[bounds[g + 1] - 1];
        show_progress(progress, site_chromosome(run.sites, last.site_index), last.site_index + 1,
                      site_count(run.sites));
    }

    // The steps, each picked under the lock and done outside it.
    enum class step_kind { none, judge, enter, take };
    struct step {
        step_kind kind = step_kind::none;
        size_t index = 0;   // the stretch or run
        size_t sample = 0;
    };

    // After a failure, only the steps that one thread would have done
    // before it go on, so that the failure reported is the same on any
    // number of threads.
    bool comes_before_failure(size_t g, size_t s) const {
        return !failed.failure || g < failed.stretch || (g == failed.stretch && s < failed.sample);
    }

    // `own` is the sample the calling thread entered last: its reads, links
    // and pileups are still in that thread's cache, so its next stretch
    // goes to the same thread when it can (entering on another core cost
    // add_read and add_pileups three to eight times their time).
    step pick(size_t most_ahead, size_t own) const {
        const size_t stretches = stretch_count();
        if (!judging && judged < stretches && !failed.failure &&
            std::all_of(entered.begin(), entered.end(), [&](size_t e) { return e > judged; }))
            return {step_kind::judge, judged, 0};
        // The thread's own sample, else the sample furthest behind.
        size_t best = n;
        for (size_t s = 0; s < n; ++s) {
            const size_t g = entered[s];
            if (entering[s] || g >= stretches || g >= judged + stretches_ahead ||
                last_run_of_stretch[g] >= taken_runs[s] || !comes_before_failure(g, s))
                continue;
            if (s == own) {
                best = s;
                break;
            }
            if (best == n || g < entered[best]) best = s;
        }
        if (best < n) return {step_kind::enter, entered[best], best};
        const size_t r = next_take / n;
        const bool needed = !failed.failure || (failed.stretch < stretches &&
                                                r <= last_run_of_stretch[failed.stretch]);
        // Beyond the runs ahead, those the stretch of the sample furthest
        // behind needs (a stretch may span more runs than that).
        const size_t behind = *std::min_element(entered.begin(), entered.end());
        const bool room = (r < released + most_ahead && recorded_ahead < most_recorded_ahead) ||
                          (behind < stretches && r <= last_run_of_stretch[behind]);
        if (needed && room && r < run_count()) return {step_kind::take, r, next_take % n};
        return {};
    }

    void work(size_t most_ahead) {
        std::unique_lock<std::mutex> guard(lock);
        size_t own = n;  // the sample this thread entered last
        for (;;) {
            step next;
            changed.wait(guard, [&] {
                next = pick(most_ahead, own);
                return next.kind != step_kind::none || judged == stretch_count() ||
                       (failed.failure && busy == 0);
            });
            if (next.kind == step_kind::none) return;
            ++busy;
            if (next.kind == step_kind::judge) judging = true;
            if (next.kind == step_kind::enter) entering[next.sample] = 1;
            if (next.kind == step_kind::take) {
                ++next_take;
                if (!runs[next.index]) runs[next.index] = std::make_unique<taken_run>(n);
            }
            // Waiting threads are woken one at a time: each that finds a
            // step wakes the next while steps are left.
            if (pick(most_ahead, n).kind != step_kind::none) changed.notify_one();
            guard.unlock();
            std::exception_ptr failure;
            try {
                switch (next.kind) {
                    case step_kind::judge: judge(next.index); break;
                    case step_kind::enter: enter_stretch(next.sample, next.index); break;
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
                    judging = false;
                    if (!failure) ++judged;
                    break;
                case step_kind::enter:
                    entering[next.sample] = 0;
                    if (!failure) ++entered[next.sample];
                    own = next.sample;
                    break;
                case step_kind::take: {
                    recorded_ahead += runs[next.index]->recorded[next.sample];
                    runs[next.index]->recorded_ahead += runs[next.index]->recorded[next.sample];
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
                         summary, progress, stages);
    const size_t most_ahead = size_t{threads} + runs_ahead_more;
    // No more threads than steps could run at once: a small chromosome
    // (a scaffold of a draft assembly, say) wakes no more than it needs.
    const size_t at_once = walk.run_count() * walk.n + walk.n + 1;
    run_tasks(workers, std::min<size_t>(threads, at_once), [&](size_t) { walk.work(most_ahead); });
    if (walk.failed.failure) std::rethrow_exception(walk.failed.failure);
}

}  // namespace linkphase
