// What the stream takes from an index file (.bai or .csi): for a reference
// and a position, a file offset before which no alignment overlaps that
// position's window. An index is only a speed-up: one that does not fit its
// file is not used.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace phasing {

struct index_windows {
    std::string path;        // the index file
    int window_shift = 14;   // log2 of the window width
    // .bai: per reference, the offset of each window (the linear index).
    std::vector<std::vector<uint64_t>> linear;
    // .csi: per reference, each bin's offset of its first overlapping record.
    std::vector<std::map<uint32_t, uint64_t>> bins;
    int depth = 0;
};

// The index found for `bam_path` (PATH.bai, PATH with .bam replaced by
// .bai, PATH.csi, the first of these that exists), when it is not older than
// the file. For a CRAM file: PATH.crai, PATH with .cram replaced by .crai.
std::optional<std::string> index_file_for(const std::string& bam_path, bool cram = false);
// The places looked at for it, in that order.
std::vector<std::string> index_file_candidates(const std::string& bam_path, bool cram);

// Loads and checks the index: the header's reference count, offsets inside
// a BAM file of `bam_size` bytes, windows never going backwards. Nothing when
// it does not fit, or when it cannot be opened: then with `open_error`, the
// system's error number there.
std::optional<index_windows> load_index_windows(const std::string& index_path,
                                                int32_t references, uint64_t bam_size,
                                                int* open_error = nullptr);

// An offset before which no alignment overlaps 0-based `position` of
// `ref_id`; 0 when the index cannot tell.
uint64_t safe_start(const index_windows& index, int32_t ref_id, int32_t position);

// The last window in which the record at that offset may start: the
// position's own, or a later one where the windows from the position's on
// hold no record (a .bai gives such windows the offset of the next window
// that holds one).
int64_t promised_window(const index_windows& index, int32_t ref_id, int32_t position);

// The last window of `ref_id` whose offset (in a .bai) lies below `offset`:
// its offset, and its end, a position that no record before `offset`
// starts at or past (a window's offset is that of its first overlapping
// record). Offset and end 0 when no window does; nothing when the index
// cannot tell (a .csi).
struct window_before {
    uint64_t offset = 0;
    int64_t end = 0;
};
std::optional<window_before> last_window_before(const index_windows& index, int32_t ref_id,
                                                uint64_t offset);

// The offsets of record starts the index names (those of its windows or
// bins), in ascending order, each once.
std::vector<uint64_t> record_starts(const index_windows& index);

}  // namespace phasing
