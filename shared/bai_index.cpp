/*
 * Loads the per-window file offsets of a BAM file's index and answers from them where reading may
 * begin for a position. Loading picks an index file by its name and age, then walks it front to
 * back, passing over the bins and keeping the window offsets. A lookup needs only the loaded
 * table, and any doubt on either path ends in no index or offset 0.
 */
#include "bai_index.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Owns the open file, so that each early return of the parser closes it.
struct index_file {
    std::FILE* file;
    ~index_file() {
        if (file) std::fclose(file);
    }
};

bool read_value(std::FILE* file, void* out, size_t size) {
    return std::fread(out, 1, size, file) == size;
}

// Seconds decide first and nanoseconds only between equal seconds; equal times count as new
// enough. A missing index or one that is not a regular file gives false, so the caller goes on to
// its next candidate.
bool newer_or_same(const std::string& index_path, const struct stat& bam) {
    struct stat info;
    if (stat(index_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (info.st_mtim.tv_sec != bam.st_mtim.tv_sec) return info.st_mtim.tv_sec > bam.st_mtim.tv_sec;
    return info.st_mtim.tv_nsec >= bam.st_mtim.tv_nsec;
}

// The format has no table of positions, so each reference must be walked in order to find the
// next. Values are read straight into integers, which relies on a little-endian host.
std::optional<linear_index> parse_index(const std::string& path, int32_t references) {
    index_file in{std::fopen(path.c_str(), "rb")};
    if (!in.file) return std::nullopt;
    struct stat file_info;
    if (fstat(fileno(in.file), &file_info) != 0) return std::nullopt;
    // A damaged count must not make a buffer larger than the file could fill.
    const auto fits_in_file = [&](uint64_t bytes) {
        const off_t at = ftello(in.file);
        return at >= 0 && at <= file_info.st_size &&
               bytes <= static_cast<uint64_t>(file_info.st_size - at);
    };
    char magic[4];
    int32_t count = 0;
    if (!read_value(in.file, magic, 4) || std::memcmp(magic, "BAI\1", 4) != 0 ||
        !read_value(in.file, &count, 4) || count != references)
        return std::nullopt;
    linear_index index;
    index.windows.resize(static_cast<size_t>(count));
    for (auto& windows : index.windows) {
        int32_t bins = 0;
        if (!read_value(in.file, &bins, 4) || bins < 0) return std::nullopt;
        for (int32_t b = 0; b < bins; ++b) {
            uint32_t bin = 0;
            int32_t chunks = 0;
            // A chunk is a pair of 8-byte offsets, hence 16 bytes. Seeking past the end succeeds,
            // but the next read then fails and the index is refused.
            if (!read_value(in.file, &bin, 4) || !read_value(in.file, &chunks, 4) || chunks < 0 ||
                fseeko(in.file, static_cast<off_t>(chunks) * 16, SEEK_CUR) != 0)
                return std::nullopt;
        }
        int32_t intervals = 0;
        if (!read_value(in.file, &intervals, 4) || intervals < 0 ||
            !fits_in_file(static_cast<uint64_t>(intervals) * 8))
            return std::nullopt;
        windows.resize(static_cast<size_t>(intervals));
        if (intervals > 0 && !read_value(in.file, windows.data(), windows.size() * 8))
            return std::nullopt;
    }
    return index;
}

}  // namespace

std::optional<linear_index> load_linear_index(const std::string& bam_path, int32_t references) {
    struct stat bam;
    if (stat(bam_path.c_str(), &bam) != 0) return std::nullopt;
    std::vector<std::string> candidates{bam_path + ".bai"};
    if (bam_path.size() > 4 && bam_path.compare(bam_path.size() - 4, 4, ".bam") == 0)
        candidates.push_back(bam_path.substr(0, bam_path.size() - 4) + ".bai");
    // The first candidate that is new enough decides: if it fails to parse, the other is not
    // tried.
    for (const auto& path : candidates)
        if (newer_or_same(path, bam)) return parse_index(path, references);
    return std::nullopt;
}

uint64_t safe_start(const linear_index& index, int32_t ref_id, int32_t position) {
    if (ref_id < 0 || static_cast<size_t>(ref_id) >= index.windows.size() || position < 0) return 0;
    const auto& windows = index.windows[static_cast<size_t>(ref_id)];
    if (windows.empty()) return 0;
    // Windows span 2^14 = 16384 bases: position 40000 falls in window 2. Past the last window the
    // last one's offset serves.
    const size_t window = std::min(static_cast<size_t>(position) >> 14, windows.size() - 1);
    return windows[window];
}
