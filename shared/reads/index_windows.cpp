/*
 * Turns a .bai or .csi index into file offsets from which reading for a position's window can
 * start. An index found by index_file_for is loaded by load_index_windows, and the result is
 * handed to the lookup functions. Loading goes through the index front to back and gives up with
 * nothing at the first count, offset or order that does not fit. A loaded index fills either the
 * linear windows or the bins, never both, and the lookups tell the two apart by whether `linear`
 * is empty. An offset of 0 means that nothing is known.
 */
#include "index_windows.h"

#include <htslib/bgzf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace phasing {

namespace {

// Whole seconds decide first, and nanoseconds count only when those are equal; the same time to
// the nanosecond still passes. Something that is not a regular file, such as a directory, is
// refused.
bool newer_or_same(const std::string& index_path, const struct stat& bam) {
    struct stat info;
    if (stat(index_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (info.st_mtim.tv_sec != bam.st_mtim.tv_sec) return info.st_mtim.tv_sec > bam.st_mtim.tv_sec;
    return info.st_mtim.tv_nsec >= bam.st_mtim.tv_nsec;
}

// Any failure of stat counts as absent, not only a missing file.
bool exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Index bytes, from a plain (.bai) or BGZF-compressed (.csi) file.
struct index_input {
    // One of the two handles is set by the loader, and the destructor closes it, so an early
    // return needs no clean-up. A copy would close the same handle again.
    std::FILE* plain = nullptr;
    BGZF* compressed = nullptr;
    uint64_t size = 0;  // of the plain file; an upper bound for what it holds
    ~index_input() {
        if (plain) std::fclose(plain);
        if (compressed) bgzf_close(compressed);
    }
    // A short read counts as a failure, so a truncated index is refused and never leaves a value
    // half filled.
    bool read(void* out, size_t count) {
        if (plain) return std::fread(out, 1, count, plain) == count;
        return bgzf_read(compressed, out, count) == static_cast<ssize_t>(count);
    }
    template <typename T>
    bool value(T& out) {
        return read(&out, sizeof out);
    }
    // Reads and drops the bytes, which works alike for both kinds of file: 10000 bytes go as 4096,
    // 4096 and 1808. A count larger than the file fails at its end without a buffer of that size.
    bool skip(uint64_t count) {
        char buffer[4096];
        while (count > 0) {
            const size_t part = count < sizeof buffer ? static_cast<size_t>(count) : sizeof buffer;
            if (!read(buffer, part)) return false;
            count -= part;
        }
        return true;
    }
};

// A virtual offset holds the file position of a compressed block in its upper 48 bits and a place
// in the inflated block in the lower 16: 0x12340005 is byte 5 of the block at 0x1234.
struct offset_check {
    uint64_t bam_size;
    bool inside(uint64_t offset) const {
        return (offset >> 16) <= bam_size && (offset & 0xffff) < 65536;
    }
};

// The chunks of one bin: pairs of offsets, each inside the BAM file.
bool read_chunks(index_input& in, const offset_check& check, bool counts_only) {
    // The chunks are checked but not kept. They must still be read in full, as the next bin
    // follows directly after them.
    int32_t chunks = 0;
    if (!in.value(chunks) || chunks < 0) return false;
    for (int32_t c = 0; c < chunks; ++c) {
        uint64_t start = 0;
        uint64_t end = 0;
        if (!in.value(start) || !in.value(end)) return false;
        // The pseudo-bin of mapped and unmapped counts holds numbers, not offsets.
        if (!counts_only && (!check.inside(start) || !check.inside(end) || end < start))
            return false;
    }
    return true;
}

// Equal neighbours pass, since one record can be the first of several windows, and zeros are left
// out of the comparison: 0, 5, 5, 0, 9 passes, 0, 9, 5 does not.
bool rising(const std::vector<uint64_t>& offsets) {
    uint64_t last = 0;
    for (const uint64_t offset : offsets) {
        if (offset == 0) continue;  // nothing known for this window
        if (offset < last) return false;
        last = offset;
    }
    return true;
}

std::optional<index_windows> load_bai(const std::string& path, int32_t references,
                                      const offset_check& check, int* open_error) {
    index_input in;
    in.plain = std::fopen(path.c_str(), "rb");
    if (!in.plain) {
        // Set only when opening fails, so a caller can tell an index that cannot be opened from
        // one that does not fit.
        if (open_error) *open_error = errno;
        return std::nullopt;
    }
    struct stat info;
    if (fstat(fileno(in.plain), &info) != 0) return std::nullopt;
    in.size = static_cast<uint64_t>(info.st_size);
    char magic[4];
    int32_t count = 0;
    if (!in.read(magic, 4) || std::memcmp(magic, "BAI\1", 4) != 0 || !in.value(count) ||
        count != references)
        return std::nullopt;
    index_windows index;
    index.path = path;
    index.linear.resize(static_cast<size_t>(count));
    // The same number that load_csi derives for a depth of 5: (8^6 - 1) / 7 + 1 = 37450.
    const uint32_t pseudo_bin = 37450;
    for (auto& windows : index.linear) {
        int32_t bins = 0;
        if (!in.value(bins) || bins < 0) return std::nullopt;
        for (int32_t b = 0; b < bins; ++b) {
            uint32_t bin = 0;
            if (!in.value(bin) || !read_chunks(in, check, bin == pseudo_bin)) return std::nullopt;
        }
        int32_t intervals = 0;
        // A damaged count must not make a buffer larger than the file could fill.
        if (!in.value(intervals) || intervals < 0 ||
            static_cast<uint64_t>(intervals) * 8 > in.size)
            return std::nullopt;
        windows.resize(static_cast<size_t>(intervals));
        if (intervals > 0 && !in.read(windows.data(), windows.size() * 8)) return std::nullopt;
        for (const uint64_t offset : windows)
            if (!check.inside(offset)) return std::nullopt;
        if (!rising(windows)) return std::nullopt;
    }
    return index;
}

// Wide enough for the level below the deepest (3 * 11 bits for a depth of 10).
uint32_t first_bin_of_level(int level) {
    // The levels above hold 1 + 8 + 64 + ... bins, which sums to (8^level - 1) / 7: levels 0 to 5
    // start at bins 0, 1, 9, 73, 585 and 4681.
    return static_cast<uint32_t>(((uint64_t{1} << (3 * level)) - 1) / 7);
}

std::optional<index_windows> load_csi(const std::string& path, int32_t references,
                                      const offset_check& check, int* open_error) {
    index_input in;
    in.compressed = bgzf_open(path.c_str(), "r");
    if (!in.compressed) {
        if (open_error) *open_error = errno;
        return std::nullopt;
    }
    char magic[4];
    int32_t min_shift = 0;
    int32_t depth = 0;
    int32_t aux_length = 0;
    int32_t count = 0;
    // The order of the tests is the order of the fields in the file, and each value is read before
    // it is tested. The limits on shift and depth also keep the later bit shifts within their
    // types.
    if (!in.read(magic, 4) || std::memcmp(magic, "CSI\1", 4) != 0 || !in.value(min_shift) ||
        !in.value(depth) || !in.value(aux_length) || min_shift < 1 || min_shift > 30 ||
        depth < 0 || depth > 9 || min_shift + 3 * depth > 63 || aux_length < 0 ||
        !in.skip(static_cast<uint64_t>(aux_length)) || !in.value(count) || count != references)
        return std::nullopt;
    // (Ten levels, from windows of 8 bases or less on a chromosome longer
    // than 1 Gb, number the bins past 32 bits, where htslib's own numbering
    // of the pseudo-bin overflows: such an index is not used.)
    index_windows index;
    index.path = path;
    index.window_shift = min_shift;
    index.depth = depth;
    index.bins.resize(static_cast<size_t>(count));
    const uint32_t pseudo_bin = first_bin_of_level(depth + 1) + 1;
    for (auto& bins : index.bins) {
        int32_t bin_count = 0;
        if (!in.value(bin_count) || bin_count < 0) return std::nullopt;
        for (int32_t b = 0; b < bin_count; ++b) {
            uint32_t bin = 0;
            uint64_t first_offset = 0;
            if (!in.value(bin) || !in.value(first_offset) ||
                !read_chunks(in, check, bin == pseudo_bin))
                return std::nullopt;
            // The pseudo-bin has no place on any level, so its offset must not reach the lookups.
            if (bin >= pseudo_bin) continue;
            // A bin listed twice for one reference refuses the whole index, as there is no telling
            // which offset holds.
            if (!check.inside(first_offset) || !bins.emplace(bin, first_offset).second)
                return std::nullopt;
        }
        // Along each level, bins further right start no earlier.
        for (int level = 0; level <= depth; ++level) {
            std::vector<uint64_t> offsets;
            // The map is sorted by bin number, so the bins of one level lie together, from left to
            // right.
            const auto from = bins.lower_bound(first_bin_of_level(level));
            const auto to = bins.lower_bound(first_bin_of_level(level + 1));
            for (auto it = from; it != to; ++it) offsets.push_back(it->second);
            if (!rising(offsets)) return std::nullopt;
        }
    }
    return index;
}

}  // namespace

// For "a.bam" the places are a.bam.bai, a.bai and a.bam.csi. The order matters, as index_file_for
// stops at the first that exists.
std::vector<std::string> index_file_candidates(const std::string& bam_path, bool cram) {
    const auto ends_with = [&](const std::string& tail) {
        return bam_path.size() > tail.size() &&
               bam_path.compare(bam_path.size() - tail.size(), tail.size(), tail) == 0;
    };
    std::vector<std::string> candidates;
    if (cram) {
        candidates.push_back(bam_path + ".crai");
        if (ends_with(".cram")) candidates.push_back(bam_path.substr(0, bam_path.size() - 5) + ".crai");
    } else {
        candidates.push_back(bam_path + ".bai");
        if (ends_with(".bam")) candidates.push_back(bam_path.substr(0, bam_path.size() - 4) + ".bai");
        candidates.push_back(bam_path + ".csi");
    }
    return candidates;
}

std::optional<std::string> index_file_for(const std::string& bam_path, bool cram) {
    struct stat bam;
    if (stat(bam_path.c_str(), &bam) != 0) return std::nullopt;
    for (const auto& path : index_file_candidates(bam_path, cram))
        if (exists(path)) {
            if (newer_or_same(path, bam)) return path;
            // An outdated index ends the search: a newer .csi behind an older .bai is not taken.
            return std::nullopt;
        }
    return std::nullopt;
}

std::optional<index_windows> load_index_windows(const std::string& index_path,
                                                int32_t references, uint64_t bam_size,
                                                int* open_error) {
    const offset_check check{bam_size};
    // Any name without the .csi ending is read as a .bai, whose first four bytes then decide.
    const bool csi = index_path.size() > 4 &&
                     index_path.compare(index_path.size() - 4, 4, ".csi") == 0;
    return csi ? load_csi(index_path, references, check, open_error)
               : load_bai(index_path, references, check, open_error);
}

uint64_t safe_start(const index_windows& index, int32_t ref_id, int32_t position) {
    if (ref_id < 0 || position < 0) return 0;
    // With a shift of 14, position 40000 lies in window 2, which covers 32768 to 49151.
    const size_t window = static_cast<size_t>(position) >> index.window_shift;
    if (!index.linear.empty()) {
        if (static_cast<size_t>(ref_id) >= index.linear.size()) return 0;
        const auto& windows = index.linear[static_cast<size_t>(ref_id)];
        if (windows.empty()) return 0;
        // A position past the last window takes that window's offset, which is no later than it
        // needs because the offsets rise.
        return windows[std::min(window, windows.size() - 1)];
    }
    if (static_cast<size_t>(ref_id) >= index.bins.size()) return 0;
    const auto& bins = index.bins[static_cast<size_t>(ref_id)];
    // The window's bin, else the nearest one to its left on the same level,
    // else the same from its parent: each starts no later than the window.
    const uint64_t leaves = uint64_t{1} << (3 * index.depth);
    // The bins cover 8^depth windows; a window past them would be given a number belonging to the
    // level below.
    if (window >= leaves) return 0;
    uint32_t bin = first_bin_of_level(index.depth) + static_cast<uint32_t>(window);
    // With a depth of 5, window 10 is bin 4691. Tried in turn are 4691, 4690 and 4689, the first
    // child of 586, then 586, 585, 73 and so on. The number falls at each step, so the loop ends
    // at bin 0 at the latest.
    for (;;) {
        const auto found = bins.find(bin);
        if (found != bins.end()) return found->second;
        if (bin == 0) return 0;
        const uint32_t parent = (bin - 1) >> 3;
        const uint32_t first_child = (parent << 3) + 1;
        bin = bin > first_child ? bin - 1 : parent;
    }
}

int64_t promised_window(const index_windows& index, int32_t ref_id, int32_t position) {
    const int64_t own = position < 0 ? 0 : int64_t{position} >> index.window_shift;
    if (index.linear.empty() || ref_id < 0 || static_cast<size_t>(ref_id) >= index.linear.size())
        return own;
    const auto& windows = index.linear[static_cast<size_t>(ref_id)];
    if (windows.empty()) return own;
    // Windows with the same offset share their first record, so the run is followed to its end:
    // with offsets 5, 5, 5, 9, window 0 gives 2.
    size_t w = std::min(static_cast<size_t>(own), windows.size() - 1);
    while (w + 1 < windows.size() && windows[w + 1] == windows[w]) ++w;
    // A position past the listed windows keeps its own window, as the clamped one lies to its
    // left.
    return std::max(own, static_cast<int64_t>(w));
}

std::optional<window_before> last_window_before(const index_windows& index, int32_t ref_id,
                                                uint64_t offset) {
    if (index.linear.empty() || ref_id < 0 || static_cast<size_t>(ref_id) >= index.linear.size())
        return std::nullopt;
    const auto& windows = index.linear[static_cast<size_t>(ref_id)];
    // Going from the right, the first hit is the last window below `offset`. With offsets 100,
    // 200, 300 and a shift of 14, an `offset` of 300 gives 200 and the end 2 << 14 = 32768.
    for (size_t w = windows.size(); w-- > 0;)
        if (windows[w] != 0 && windows[w] < offset)
            return window_before{windows[w], static_cast<int64_t>(w + 1) << index.window_shift};
    return window_before{};
}

std::vector<uint64_t> record_starts(const index_windows& index) {
    std::vector<uint64_t> starts;
    for (const auto& windows : index.linear) starts.insert(starts.end(), windows.begin(), windows.end());
    for (const auto& bins : index.bins)
        for (const auto& bin : bins) starts.push_back(bin.second);
    // Neighbouring windows often share an offset, and sorting brings equal ones together, without
    // which unique would leave repeats.
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

}  // namespace phasing
