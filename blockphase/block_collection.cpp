#include "block_collection.h"

#include <algorithm>
#include <array>
#include <vector>

#include "block_keys.h"
#include "block_phase.h"
#include "block_part.h"
#include "block_reads.h"
#include "block_shares.h"
#include "block_walk.h"
#include "progress.h"
#include "reads/query_stream.h"
#include "worker_pool.h"

namespace blockphase {

namespace {

// The blocks are collected stretch by stretch: sample 0 tallies a stretch
// while the later samples tally the one before it, which sample 0 has
// finished (and may have shortened), and the stage judges the one before
// that, which every sample has finished.
// A stretch holds at most 512 blocks and, towards the end of the run, an
// eighth of the blocks still to come (at least 8), so that the later
// samples never wait long for sample 0, however few the blocks.
constexpr size_t most_stretch_blocks = 512;
constexpr size_t least_stretch_blocks = 8;

// Where each stretch begins, and the end of the last.
std::vector<size_t> stretch_bounds(size_t blocks) {
    std::vector<size_t> bounds{0};
    while (bounds.back() < blocks) {
        const size_t left = blocks - bounds.back();
        const size_t size =
            std::min(most_stretch_blocks, std::max(least_stretch_blocks, left / 8));
        bounds.push_back(bounds.back() + std::min(left, size));
    }
    return bounds;
}

}  // namespace

keyed_stage collect_all_blocks(run_start& run, int32_t max_block_sites, unsigned threads,
                               run_summary& summary) {
    const site_list& sites = run.sites;
    std::vector<collected_block> walked;
    walk_blocks(
        sites, [&](int64_t site) { return site_reference_id(run, site); }, run.max_distance,
        max_block_sites, [&](collected_block& block) { walked.push_back(block); });
    part_blocks part = select_part_blocks(std::move(walked), run);
    std::vector<collected_block>& blocks = part.blocks;

    // A key that comes again later takes the tallies of its last block.
    const std::vector<bool> superseded = superseded_blocks(blocks);

    const size_t n = static_cast<size_t>(static_cast<uint32_t>(run.bam_count));
    auto streams = open_plain_streams(
        run.files, n,
        std::make_shared<const std::vector<scheduled_query>>(std::move(part.queries)), threads);
    keyed_stage stage;
    if (collects_in_runs(streams, threads) &&
        collect_in_runs(run, blocks, superseded, streams, threads, summary, stage))
        return stage;
    read_streams_ahead(streams, threads);

    // By sample, the tallies of the stretch it is on and of the two before
    // it, three stretches in turn, and the room its blocks reuse.
    std::vector<std::array<haplotype_store, 3>> tallies(n);
    std::vector<block_scratch> scratch(n);
    std::vector<std::vector<int32_t>> later_positions(n);
    std::vector<const haplotype_store*> block_stores(n);
    std::vector<tally> block_tallies(n);
    const std::vector<size_t> bounds = stretch_bounds(blocks.size());
    const size_t stretches = bounds.size() - 1;
    const auto stretch_begin = [&](size_t stretch) { return bounds[stretch]; };
    const auto stretch_end = [&](size_t stretch) { return bounds[stretch + 1]; };
    // A thread for each sample, and one for the stage.
    worker_pool workers(static_cast<unsigned>(std::min<size_t>(threads, n + 1)));
    progress_line progress = start_progress("sites");
    auto collect_stretch = [&](size_t s, size_t stretch) {
        haplotype_store& counts = tallies[s][stretch % 3];
        counts.clear();
        for (size_t b = stretch_begin(stretch); b < stretch_end(stretch); ++b) {
            collected_block& block = blocks[b];
            if (s == 0) {
                collect_haplotype(*streams[0], block.ref_id, block.positions, run.max_distance, 0,
                                  &summary.samples[0], scratch[0], counts);
                show_progress(progress, site_chromosome(sites, block.site), block.site + 1,
                              site_count(sites));
            } else {
                std::vector<int32_t>& positions = later_positions[s];
                positions.assign(block.positions.begin(), block.positions.end());
                collect_haplotype(*streams[s], block.ref_id, positions, run.max_distance,
                                  static_cast<int32_t>(s), &summary.samples[s], scratch[s],
                                  counts);
            }
        }
    };
    const auto judge_stretch = [&](size_t stretch) {
        for (size_t s = 0; s < n; ++s) block_stores[s] = &tallies[s][stretch % 3];
        for (size_t b = stretch_begin(stretch); b < stretch_end(stretch); ++b)
            if (!superseded[b])
                block_stage_of_stored(blocks[b].key, block_stores, b - stretch_begin(stretch),
                                      block_tallies, stage);
    };
    // Round r: sample 0 on stretch r, the others on r - 1, the stage (task
    // n) on r - 2; the stage sees the stretches in order, so the lines are
    // the same on any number of threads.
    for (size_t round = 0; round <= stretches + 1; ++round) {
        run_tasks(workers, n + 1, [&](size_t task) {
            if (task == n) {
                if (round >= 2) judge_stretch(round - 2);
                return;
            }
            const size_t s = task;
            // The earlier parts' queries, on every sample at once.
            if (round == 0) pass_skipped_queries(*streams[s]);
            if (s == 0) {
                if (round < stretches) collect_stretch(0, round);
            } else if (round > 0 && round <= stretches) {
                collect_stretch(s, round - 1);
            }
        });
    }
    clear_progress(progress);
    return stage;
}

}  // namespace blockphase
