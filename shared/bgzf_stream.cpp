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

// Loads the block at `next_address`; false at a clean end of the file.
bool load_block(bgzf_stream& stream) {
    uint8_t header[18];
    const size_t got = std::fread(header, 1, sizeof header, stream.file);
    if (got == 0 && std::feof(stream.file)) return false;
    if (got != sizeof header) fail();
    if (header[0] != 0x1f || header[1] != 0x8b || header[2] != 8 || (header[3] & 4) == 0 ||
        read_u16(header + 10) < 6 || header[12] != 'B' || header[13] != 'C' ||
        read_u16(header + 14) != 2)
        fail();
    const size_t extra = read_u16(header + 10);
    const size_t block_size = static_cast<size_t>(read_u16(header + 16)) + 1;
    if (block_size < 12 + extra + 8) fail();
    const size_t rest = block_size - sizeof header;
    stream.compressed.resize(rest);
    if (std::fread(stream.compressed.data(), 1, rest, stream.file) != rest) fail();
    // Any further extra subfields come before the deflate data.
    const uint8_t* deflate_data = stream.compressed.data() + (extra - 6);
    const size_t deflate_size = rest - (extra - 6) - 8;
    const uint8_t* trailer = stream.compressed.data() + rest - 8;
    const uint32_t crc = read_u32(trailer);
    const uint32_t size = read_u32(trailer + 4);
    if (size > 65536) fail();
    stream.data.resize(size);
    size_t produced = 0;
    if (libdeflate_deflate_decompress(stream.decompressor, deflate_data, deflate_size,
                                      stream.data.data(), size, &produced) != LIBDEFLATE_SUCCESS ||
        produced != size || libdeflate_crc32(0, stream.data.data(), size) != crc)
        fail();
    stream.block_address = stream.next_address;
    stream.next_address += block_size;
    stream.data_offset = 0;
    return true;
}

}  // namespace

bgzf_stream::~bgzf_stream() {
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
    if (stream.data_offset == stream.data.size()) return stream.next_address << 16;
    return (stream.block_address << 16) | stream.data_offset;
}

void seek_bgzf(bgzf_stream& stream, uint64_t virtual_offset) {
    const uint64_t address = virtual_offset >> 16;
    const size_t offset = static_cast<size_t>(virtual_offset & 0xffff);
    if (fseeko(stream.file, static_cast<off_t>(address), SEEK_SET) != 0) fail();
    stream.next_address = address;
    stream.at_end = false;
    stream.data.clear();
    stream.data_offset = 0;
    if (!load_block(stream)) {
        if (offset != 0) fail();
        stream.at_end = true;
        return;
    }
    if (offset > stream.data.size()) fail();
    stream.data_offset = offset;
}
