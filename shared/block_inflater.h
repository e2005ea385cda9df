// BGZF blocks and the worker threads that inflate them ahead of the reader.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct libdeflate_decompressor;

struct bgzf_block {
    uint64_t address = 0;  // file offset of the block
    size_t size = 0;       // bytes of the block in the file
    size_t extra = 0;      // length of the gzip extra field
    std::vector<uint8_t> compressed;  // the block after its 18-byte header
    std::vector<char> data;           // inflated
    bool failed = false;              // damaged: reading fails where it is used
    bool done = false;                // inflated (or given up), guarded by the pool
    bool cancelled = false;           // no longer wanted, guarded by the pool
};

// Inflates `block` in place, marking it failed when it is damaged.
void inflate_bgzf_block(libdeflate_decompressor* decompressor, bgzf_block& block);

struct inflater_pool {
    std::mutex lock;
    std::condition_variable work;
    std::condition_variable finished;
    std::deque<std::shared_ptr<bgzf_block>> queue;
    std::vector<std::thread> threads;
    size_t depth = 0;  // blocks a stream keeps ahead
    bool stop = false;
    unsigned idle = 0;        // workers waiting for a block
    bool reader_waiting = false;
};

std::unique_ptr<inflater_pool> start_inflaters(unsigned threads, size_t depth);
void submit_inflate(inflater_pool& pool, const std::shared_ptr<bgzf_block>& block);
void wait_inflated(inflater_pool& pool, bgzf_block& block);
// Drops the blocks still waiting; blocks being inflated finish unused.
void cancel_inflates(inflater_pool& pool, const std::deque<std::shared_ptr<bgzf_block>>& blocks);
void stop_inflaters(inflater_pool& pool);
