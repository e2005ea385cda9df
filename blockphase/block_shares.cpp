#include "block_shares.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "block_phase.h"
#include "block_reads.h"
#include "fatal_error.h"
#include "haplotype_store.h"
#include "progress.h"
#include "reads/query_shares.h"
#include "worker_pool.h"

namespace blockphase {

namespace {

// A run holds at most this many blocks times samples, so that the tallies
// of the runs in flight stay small however many samples there are. The
// runs get shorter towards the end, each a share of what is left, so that
// the threads end close together, down to a least share of the whole.
constexpr size_t most_run_block_samples = 4096;
constexpr size_t left_share_per_thread = 2;   // a run: what is left / (2 threads)
constexpr size_t least_share_per_thread = 8;  // at least the whole / (8 threads)
// Each run opens a share of every sample's file, and the runs get shorter
// as samples are added. On 15 threads runs gained over the samples read
// side by side, one stream each, up to 64 samples (48 samples on a site
// every 25 bases 2.9 s against 3.8 s, for 154 MB against 130 MB; on all
// sites 2.2 s against 2.6 s, 38 MB against 40 MB), and little with 96
// (5.7 s against 6.4 s, 4.5 s either way): beyond 64 they are streams.
constexpr size_t most_run_samples = 64;
// Runs done ahead of the one the stage waits for, per thread.
constexpr size_t runs_ahead_per_thread = 2;

// One run of blocks, collected for every sample.
struct collected_run {
    std::vector<haplotype_store> tallies;            // by sample
    std::vector<read_counts> counts;                 // by sample
    std::vector<share_start> started;                // by sample: how its share started
    std::vector<std::optional<pool_state>> noted;    // by sample: where the next one starts
    // A share started from a guess failed to read: where the index sent it
    // may not be where the stream ever stands, so it is read again from
    // the exact start, or the whole sample as one stream.
    bool guess_failed = false;
};

// Where the runs begin, in the streams' queries and in the blocks; each
// list ends with the end.
struct run_cut {
    std::vector<size_t> queries;
    std::vector<size_t> blocks;
};

// Cuts the blocks into runs; the streams' queries are the querying blocks',
// in order, none to skip.
run_cut cut_runs(const std::vector<collected_block>& blocks,
                 const std::vector<std::unique_ptr<query_stream>>& streams, unsigned threads) {
    const size_t end = streams.front()->queries->size();
    const size_t most = std::max<size_t>(1, most_run_block_samples / streams.size());
    const size_t least =
        std::min(most, std::max<size_t>(1, end / (threads * least_share_per_thread)));
    std::vector<size_t> targets;
    for (size_t at = 0;;) {
        at += std::clamp((end - at) / (threads * left_share_per_thread), least, most);
        if (at >= end) break;
        targets.push_back(at);
    }
    run_cut cut;
    cut.queries = share_starts(streams, 0, targets);
    cut.queries.push_back(end);
    // A run's blocks: from the one asking its first query (or, asking none,
    // following the query before) to the next run's.
    size_t b = 0;
    size_t asked = 0;  // queries asked by the blocks before `b`
    for (size_t r = 0; r + 1 < cut.queries.size(); ++r) {
        cut.blocks.push_back(b);
        for (; b < blocks.size() && asked < cut.queries[r + 1]; ++b)
            if (queries_a_reader(blocks[b].ref_id, blocks[b].positions)) ++asked;
    }
    cut.blocks.push_back(blocks.size());
    return cut;
}

struct run_collection {
    run_start& run;
    const std::vector<collected_block>& blocks;
    const std::vector<bool>& superseded;
    std::vector<std::unique_ptr<query_stream>>& streams;
    run_summary& summary;
    keyed_stage& stage;
    run_cut cut;
    // Where the run the stage judges next must have started, by sample.
    std::vector<std::optional<pool_state>> next_start;
    std::vector<const haplotype_store*> stores;
    std::vector<tally> block_tallies;
    progress_line progress = start_progress("sites");

    run_collection(run_start& run, const std::vector<collected_block>& blocks,
                   const std::vector<bool>& superseded,
                   std::vector<std::unique_ptr<query_stream>>& streams, run_summary& summary,
                   keyed_stage& stage, run_cut cut)
        : run(run), blocks(blocks), superseded(superseded), streams(streams), summary(summary),
          stage(stage), cut(std::move(cut)), next_start(streams.size()), stores(streams.size()),
          block_tallies(streams.size()) {}

    size_t runs() const { return cut.queries.size() - 1; }
    share_bounds bounds(size_t r) const { return {cut.queries[r], cut.queries[r + 1], r == 0}; }

    // Run `r` for every sample, from shares that start as `start` says (by
    // sample; guessed where nothing is given). The blocks stay as the walk
    // made them: the sites sample 0 leaves of each block, which the later
    // samples tally, are the run's own.
    collected_run collect(size_t r, const std::vector<std::optional<pool_state>>& start) {
        const size_t n = streams.size();
        collected_run done{std::vector<haplotype_store>(n), std::vector<read_counts>(n),
                           std::vector<share_start>(n), std::vector<std::optional<pool_state>>(n)};
        block_scratch scratch;
        std::vector<std::vector<int32_t>> sample0_positions(cut.blocks[r + 1] - cut.blocks[r]);
        std::vector<int32_t> positions;
        for (size_t s = 0; s < n; ++s) {
            try {
                share opened = open_share(*streams[s], bounds(r), start[s]);
                read_accounting accounting{summary.samples[s].filter, {}};
                for (size_t b = cut.blocks[r]; b < cut.blocks[r + 1]; ++b) {
                    const collected_block& block = blocks[b];
                    std::vector<int32_t>& left = sample0_positions[b - cut.blocks[r]];
                    if (s == 0) left = block.positions;
                    else positions = left;
                    collect_haplotype(*opened.stream, block.ref_id, s == 0 ? left : positions,
                                      run.max_distance, static_cast<int32_t>(s), &accounting,
                                      scratch, done.tallies[s]);
                }
                done.noted[s] = finish_share(opened);
                done.started[s] = std::move(opened.start);
                done.counts[s] = accounting.counts;
            } catch (const fatal_error&) {
                if (r == 0 || start[s]) throw;
                done.guess_failed = true;
                return done;
            }
        }
        return done;
    }

    // Judges run `r`, collected from guessed starts, once every run before
    // it is judged: where a guess was wrong the run is read again from the
    // starts the run before noted.
    void judge(size_t r, collected_run& done) {
        const size_t n = streams.size();
        bool guessed_right = !done.guess_failed;
        for (size_t s = 0; s < n && r > 0; ++s) {
            if (!next_start[s]) throw share_unfit{};
            guessed_right = guessed_right && start_agrees(*streams[s]->queries, bounds(r),
                                                          done.started[s], *next_start[s]);
        }
        if (!guessed_right) done = collect(r, next_start);
        next_start = done.noted;
        for (size_t s = 0; s < n; ++s) {
            add_counts(summary.samples[s].counts, done.counts[s]);
            stores[s] = &done.tallies[s];
        }
        for (size_t b = cut.blocks[r]; b < cut.blocks[r + 1]; ++b)
            if (!superseded[b])
                block_stage_of_stored(blocks[b].key, stores, b - cut.blocks[r], block_tallies, stage);
        if (cut.blocks[r + 1] > cut.blocks[r]) {
            const collected_block& last = blocks[cut.blocks[r + 1] - 1];
            show_progress(progress, site_chromosome(run.sites, last.site), last.site + 1,
                          site_count(run.sites));
        }
    }
};

}  // namespace

bool collects_in_runs(const std::vector<std::unique_ptr<query_stream>>& streams,
                      unsigned threads) {
    return threads >= 2 && streams.size() <= most_run_samples && shares_fit(streams);
}

bool collect_in_runs(run_start& run, const std::vector<collected_block>& blocks,
                     const std::vector<bool>& superseded,
                     std::vector<std::unique_ptr<query_stream>>& streams, unsigned threads,
                     run_summary& summary, keyed_stage& stage) {
    const size_t n = streams.size();
    const auto& queries = *streams.front()->queries;
    // A part after the first would read the earlier parts through on the
    // first run's one thread; one stream per sample decodes them on many.
    if (std::any_of(queries.begin(), queries.end(), [](const auto& q) { return q.skip; }))
        return false;
    run_cut cut = cut_runs(blocks, streams, threads);
    // One run would be read on one thread: the samples side by side do better.
    if (cut.queries.size() < 3) return false;
    run_collection c(run, blocks, superseded, streams, summary, stage, std::move(cut));
    std::vector<read_counts> counts_before;
    for (const auto& sample : summary.samples) counts_before.push_back(sample.counts);

    // Threads take the runs in order, at most a few ahead of the one to
    // judge next; the thread that finds that run done judges it, and the
    // ones after it that are done too.
    const size_t runs = c.runs();
    const size_t most_ahead = size_t{threads} * runs_ahead_per_thread;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::optional<collected_run>> done(runs);
    size_t judged = 0;
    bool judging = false;
    bool unfit = false;
    bool stopped = false;  // a failure or an unfit share: no more runs
    const std::vector<std::optional<pool_state>> guessed(n);
    worker_pool workers(threads);
    run_tasks(workers, runs, [&](size_t r) {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return stopped || r < judged + most_ahead; });
        if (stopped) return;
        guard.unlock();
        try {
            collected_run collected = c.collect(r, guessed);
            guard.lock();
            done[r] = std::move(collected);
            while (!stopped && !judging && judged < runs && done[judged]) {
                judging = true;
                const size_t next = judged;
                collected_run run_done = std::move(*done[next]);
                done[next].reset();
                guard.unlock();
                c.judge(next, run_done);
                guard.lock();
                judging = false;
                ++judged;
                changed.notify_all();
            }
        } catch (...) {
            if (!guard.owns_lock()) guard.lock();
            stopped = true;
            changed.notify_all();
            try {
                throw;
            } catch (const share_unfit&) {
                unfit = true;
            }
        }
    });
    clear_progress(c.progress);
    if (!unfit) return true;
    for (size_t s = 0; s < summary.samples.size(); ++s) summary.samples[s].counts = counts_before[s];
    stage = keyed_stage();
    return false;
}

}  // namespace blockphase
