/*
 * Inflates blocks on worker threads that share one queue under the pool's lock. submit_inflate
 * queues a block, a worker takes it and inflates it outside the lock, and wait_inflated holds the
 * reader until that block's done mark is set. stop_inflaters has to run before the pool is
 * destroyed, as it joins the threads.
 */
#include "block_inflater.h"

#include <libdeflate.h>

namespace {

void inflate_loop(inflater_pool& pool) {
    // Each worker has its own decompressor, as one must not be used by two threads at once. A
    // worker without one fails its blocks, so the reader is not left waiting.
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    for (;;) {
        std::shared_ptr<bgzf_block> block;
        {
            std::unique_lock<std::mutex> guard(pool.lock);
            ++pool.idle;
            pool.work.wait(guard, [&] { return pool.stop || !pool.queue.empty(); });
            --pool.idle;
            if (pool.stop) break;
            block = pool.queue.front();
            pool.queue.pop_front();
            if (block->cancelled) continue;
        }
        if (decompressor)
            inflate_bgzf_block(decompressor, *block);
        else
            block->failed = true;
        std::lock_guard<std::mutex> guard(pool.lock);
        block->done = true;
        if (pool.reader_waiting) pool.finished.notify_all();
    }
    if (decompressor) libdeflate_free_decompressor(decompressor);
}

}  // namespace

std::unique_ptr<inflater_pool> start_inflaters(unsigned threads, size_t depth) {
    auto pool = std::make_unique<inflater_pool>();
    pool->depth = depth;
    for (unsigned t = 0; t < threads; ++t) pool->threads.emplace_back(inflate_loop, std::ref(*pool));
    return pool;
}

void submit_inflate(inflater_pool& pool, const std::shared_ptr<bgzf_block>& block) {
    std::lock_guard<std::mutex> guard(pool.lock);
    pool.queue.push_back(block);
    // A busy worker needs no signal: it looks at the queue again before it waits.
    if (pool.idle > 0) pool.work.notify_one();
}

void wait_inflated(inflater_pool& pool, bgzf_block& block) {
    std::unique_lock<std::mutex> guard(pool.lock);
    // finished is signalled for whichever block is done, so the mark is tested again after each
    // wake.
    while (!block.done) {
        pool.reader_waiting = true;
        pool.finished.wait(guard);
    }
    pool.reader_waiting = false;
}

void cancel_inflates(inflater_pool& pool, const std::deque<std::shared_ptr<bgzf_block>>& blocks) {
    std::lock_guard<std::mutex> guard(pool.lock);
    for (const auto& block : blocks) block->cancelled = true;
}

void stop_inflaters(inflater_pool& pool) {
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        pool.stop = true;
    }
    pool.work.notify_all();
    for (auto& thread : pool.threads) thread.join();
}
