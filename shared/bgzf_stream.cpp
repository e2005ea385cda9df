/*
 * Hands out a BGZF file as one run of bytes, holding a single inflated block at a time. read_bgzf
 * copies from that block and calls load_block when it is used up; load_block reads and inflates
 * the next block itself or, once inflate_ahead has started a pool, takes the oldest block of a
 * queue that fill_ahead keeps topped up. Blocks are used in file order whichever worker finishes
 * first. Damage is marked on the block and thrown when load_block reaches it, so the blocks before
 * it can still be read.
 */
#include "bgzf_stream.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>

#include "fatal_error.h"

namespace {

[[noreturn]] void fail() { throw fatal_error(message::read_bam); }

uint16_t read_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t read_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Reads the next block as it stands in the file; false at a clean end of
// the file. A damaged block is marked failed, to fail where it is used.
bool read_compressed(std::FILE* file, bgzf_block& block) {
    block.failed = false;
    uint8_t header[18];
    const size_t got = std::fread(header, 1, sizeof header, file);
    // End of file with no byte read is the one clean end; a read error or a header cut short is
    // marked failed below.
    if (got == 0 && std::feof(file)) return false;
    if (got != sizeof header || header[0] != 0x1f || header[1] != 0x8b || header[2] != 8 ||
        (header[3] & 4) == 0 || read_u16(header + 10) < 6 || header[12] != 'B' ||
        header[13] != 'C' || read_u16(header + 14) != 2) {
        block.failed = true;
        return true;
    }
    block.extra = read_u16(header + 10);
    block.size = static_cast<size_t>(read_u16(header + 16)) + 1;
    // The extra field is at least 6 long here, so a block that passes has 26 bytes or more.
    // Without this check the sizes computed here and in inflate_bgzf_block could wrap below zero.
    if (block.size < 12 + block.extra + 8) {
        block.failed = true;
        return true;
    }
    const size_t rest = block.size - sizeof header;
    block.compressed.resize(rest);
    if (std::fread(block.compressed.data(), 1, rest, file) != rest) block.failed = true;
    return true;
}

}  // namespace

void inflate_bgzf_block(libdeflate_decompressor* decompressor, bgzf_block& block) {
    if (block.failed) return;
    const size_t rest = block.compressed.size();
    // Any further extra subfields come before the deflate data.
    const uint8_t* deflate_data = block.compressed.data() + (block.extra - 6);
    // For a 28-byte block with an extra field of 6, rest is 10: 2 bytes of deflate data, then the
    // 8-byte trailer of checksum and inflated length.
    const size_t deflate_size = rest - (block.extra - 6) - 8;
    const uint8_t* trailer = block.compressed.data() + rest - 8;
    const uint32_t crc = read_u32(trailer);
    const uint32_t size = read_u32(trailer + 4);
    if (size > 65536) {
        block.failed = true;
        return;
    }
    block.data.resize(size);
    size_t produced = 0;
    // The length and the checksum are compared only once decompression has succeeded. As &produced
    // is passed, libdeflate accepts output shorter than size, which the second test then catches.
    block.failed =
        libdeflate_deflate_decompress(decompressor, deflate_data, deflate_size, block.data.data(),
                                      size, &produced) != LIBDEFLATE_SUCCESS ||
        produced != size || libdeflate_crc32(0, block.data.data(), size) != crc;
}

namespace {

// Keeps blocks read and inflated ahead, up to the pool's depth.
void fill_ahead(bgzf_stream& stream) {
    while (!stream.file_end && stream.ahead.size() < stream.inflaters->depth) {
        auto block = std::make_shared<bgzf_block>();
        block->address = stream.read_address;
        if (!read_compressed(stream.file, *block)) {
            stream.file_end = true;
            return;
        }
        // Nothing after a damaged block can be located.
        if (block->failed) stream.file_end = true;
        stream.read_address += block->size;
        stream.ahead.push_back(block);
        submit_inflate(*stream.inflaters, block);
    }
}

// Makes the next block current; false at a clean end of the file.
bool load_block(bgzf_stream& stream) {
    std::shared_ptr<bgzf_block> block;
    if (stream.inflaters) {
        fill_ahead(stream);
        if (stream.ahead.empty()) return false;
        block = stream.ahead.front();
        stream.ahead.pop_front();
        wait_inflated(*stream.inflaters, *block);
    } else {
        block = std::make_shared<bgzf_block>();
        block->address = stream.read_address;
        if (!read_compressed(stream.file, *block)) return false;
        stream.read_address += block->size;
        inflate_bgzf_block(stream.decompressor, *block);
    }
    if (block->failed) fail();
    stream.data.swap(block->data);
    stream.block_address = block->address;
    stream.next_address = block->address + block->size;
    stream.data_offset = 0;
    // Refilling now gives the workers blocks to inflate while the caller uses this one.
    if (stream.inflaters) fill_ahead(stream);
    return true;
}

}  // namespace

bgzf_stream::~bgzf_stream() {
    // The workers are joined first, since destroying a std::thread that is still joinable ends the
    // program.
    if (inflaters) stop_inflaters(*inflaters);
    if (file) std::fclose(file);
    if (decompressor) libdeflate_free_decompressor(decompressor);
}

void open_bgzf(bgzf_stream& stream, const std::string& path) {
    stream.file = std::fopen(path.c_str(), "rb");
    if (!stream.file) fail();
    std::setvbuf(stream.file, nullptr, _IOFBF, 1 << 20);
    stream.decompressor = libdeflate_alloc_decompressor();
    if (!stream.decompressor) fail();
}

size_t read_bgzf(bgzf_stream& stream, void* out, size_t count) {
    char* target = static_cast<char*>(out);
    size_t copied = 0;
    while (copied < count) {
        // Looping until a block has bytes left lets empty blocks be passed over. at_end stays set
        // until seek_bgzf clears it, so later calls return 0.
        if (stream.data_offset == stream.data.size()) {
            if (stream.at_end || !load_block(stream)) {
                stream.at_end = true;
                break;
            }
            continue;
        }
        const size_t take = std::min(count - copied, stream.data.size() - stream.data_offset);
        std::memcpy(target + copied, stream.data.data() + stream.data_offset, take);
        stream.data_offset += take;
        copied += take;
    }
    return copied;
}

uint64_t tell_bgzf(const bgzf_stream& stream) {
    // A used-up block is named by the next block's start, since an offset of 65536 would not fit
    // in the low 16 bits.
    if (stream.data_offset == stream.data.size()) return stream.next_address << 16;
    return (stream.block_address << 16) | stream.data_offset;
}

void seek_bgzf(bgzf_stream& stream, uint64_t virtual_offset) {
    const uint64_t address = virtual_offset >> 16;
    const size_t offset = static_cast<size_t>(virtual_offset & 0xffff);
    // Workers skip the cancelled blocks, and shared ownership keeps a block being inflated alive
    // after ahead lets go of it.
    if (stream.inflaters) cancel_inflates(*stream.inflaters, stream.ahead);
    stream.ahead.clear();
    stream.file_end = false;
    if (fseeko(stream.file, static_cast<off_t>(address), SEEK_SET) != 0) fail();
    stream.next_address = address;
    stream.read_address = address;
    stream.at_end = false;
    stream.data.clear();
    stream.data_offset = 0;
    if (!load_block(stream)) {
        if (offset != 0) fail();
        stream.at_end = true;
        return;
    }
    // An offset equal to the block's size is accepted; the next read then starts in the following
    // block.
    if (offset > stream.data.size()) fail();
    stream.data_offset = offset;
}

void inflate_ahead(bgzf_stream& stream, unsigned threads) {
    // A second call changes nothing. Four threads keep up to 10 blocks ahead.
    if (threads == 0 || stream.inflaters) return;
    stream.inflaters = start_inflaters(threads, 2 * threads + 2);
}
