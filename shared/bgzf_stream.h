// Sequential reading of a BGZF-compressed file (the container of BAM files),
// with seeks to virtual offsets. Every failure throws
// fatal_error("Could not read input BAM file.").
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct libdeflate_decompressor;

struct bgzf_stream {
    std::FILE* file = nullptr;
    libdeflate_decompressor* decompressor = nullptr;
    std::vector<uint8_t> compressed;
    std::vector<char> data;        // the current block, uncompressed
    size_t data_offset = 0;        // next byte of `data` to hand out
    uint64_t block_address = 0;    // file offset of the current block
    uint64_t next_address = 0;     // file offset of the block after it
    bool at_end = false;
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
