// Sequential reading of a BGZF-compressed file (the container of BAM files),
// with seeks to virtual offsets. Every failure throws
// fatal_error("Could not read input BAM file.").
#pragma once
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "block_inflater.h"

struct bgzf_stream {
    std::FILE* file = nullptr;
    libdeflate_decompressor* decompressor = nullptr;
    std::vector<char> data;        // the current block, uncompressed
    size_t data_offset = 0;        // next byte of `data` to hand out
    uint64_t block_address = 0;    // file offset of the current block
    uint64_t next_address = 0;     // file offset of the block after it
    uint64_t read_address = 0;     // file offset of the next block to read from the file
    bool at_end = false;
    // Inflating ahead on worker threads: the blocks read but not yet used.
    std::unique_ptr<inflater_pool> inflaters;
    std::deque<std::shared_ptr<bgzf_block>> ahead;
    bool file_end = false;
    bgzf_stream() = default;
    bgzf_stream(const bgzf_stream&) = delete;
    bgzf_stream& operator=(const bgzf_stream&) = delete;
    ~bgzf_stream();
};

void open_bgzf(bgzf_stream& stream, const std::string& path);
// Copies up to `count` bytes; fewer only at the end of the file.
size_t read_bgzf(bgzf_stream& stream, void* out, size_t count);
// Virtual offset of the next byte: block address << 16 | offset in block.
uint64_t tell_bgzf(const bgzf_stream& stream);
void seek_bgzf(bgzf_stream& stream, uint64_t virtual_offset);
// From here on, blocks are inflated ahead of use on `threads` worker threads;
// what the stream gives is the same.
void inflate_ahead(bgzf_stream& stream, unsigned threads);
