#include "block_collection.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "block_part.h"
#include "block_reads.h"
#include "block_walk.h"
#include "progress.h"
#include "reads/query_stream.h"
#include "worker_pool.h"

namespace blockphase {

namespace {

// How far sample 0 has come; later samples wait for it block by block.
struct first_sample_progress {
    std::atomic<size_t> blocks_done{0};
    std::atomic<bool> stopped{false};  // sample 0 failed and will not go on
    std::atomic<int> waiting{0};
    std::mutex lock;
    std::condition_variable advanced;

    void finished(size_t block) {
        blocks_done.store(block + 1);
        if (waiting.load() > 0) {
            std::lock_guard<std::mutex> guard(lock);
            advanced.notify_all();
        }
    }
    void stop() {
        stopped.store(true);
        std::lock_guard<std::mutex> guard(lock);
        advanced.notify_all();
    }
    // False when sample 0 stopped before reaching the block.
    bool wait_for(size_t block) {
        if (blocks_done.load() > block) return true;
        std::unique_lock<std::mutex> guard(lock);
        ++waiting;
        advanced.wait(guard, [&] { return blocks_done.load() > block || stopped.load(); });
        --waiting;
        return blocks_done.load() > block;
    }
};

}  // namespace

sample_tables collect_all_blocks(run_start& run, int32_t max_block_sites, unsigned threads,
                                 run_summary& summary) {
    const site_list& sites = run.sites;
    std::vector<collected_block> walked;
    walk_blocks(
        sites, [&](int64_t site) { return site_reference_id(run, site); }, run.max_distance,
        max_block_sites, [&](collected_block& block) { walked.push_back(block); });
    part_blocks part = select_part_blocks(std::move(walked), run);
    std::vector<collected_block>& blocks = part.blocks;

    const size_t n = static_cast<size_t>(static_cast<uint32_t>(run.bam_count));
    const auto streams = open_sample_streams(
        run.files, n,
        std::make_shared<const std::vector<scheduled_query>>(std::move(part.queries)), threads);

    sample_tables block_counts(n);
    first_sample_progress first;
    progress_line progress = start_progress("sites");
    auto collect_sample = [&](size_t s) {
        // The earlier parts' queries, on every sample at once.
        pass_skipped_queries(*streams[s]);
        for (size_t b = 0; b < blocks.size(); ++b) {
            collected_block& block = blocks[b];
            tally counts;
            if (s == 0) {
                counts = collect_haplotype(*streams[0], block.ref_id, block.positions,
                                           run.max_distance, 0, &summary.samples[0]);
            } else {
                if (!first.wait_for(b)) return;
                std::vector<int32_t> positions = block.positions;
                counts = collect_haplotype(*streams[s], block.ref_id, positions, run.max_distance,
                                           static_cast<int32_t>(s), &summary.samples[s]);
            }
            block_counts[s][block.key] = std::move(counts);
            if (s == 0) {
                first.finished(b);
                show_progress(progress, site_chromosome(sites, block.site), block.site + 1,
                              site_count(sites));
            }
        }
    };
    run_tasks(n, threads, [&](size_t s) {
        if (s != 0) return collect_sample(s);
        try {
            collect_sample(0);
        } catch (...) {
            first.stop();
            throw;
        }
    });
    clear_progress(progress);
    return block_counts;
}

}  // namespace blockphase
