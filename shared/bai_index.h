// The linear part of a BAM index (.bai): for each reference and each 16 kb
// window, the smallest file offset of any alignment overlapping it.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct linear_index {
    std::vector<std::vector<uint64_t>> windows;  // by reference id
};

// The index beside `bam_path` (PATH.bai, or PATH with .bam replaced by .bai)
// when it exists, is not older than the BAM file, and lists `references`
// references; nothing otherwise.
std::optional<linear_index> load_linear_index(const std::string& bam_path, int32_t references);

// A virtual offset before which no alignment overlaps 0-based position
// `position` of `ref_id`, or 0 when the index cannot tell.
uint64_t safe_start(const linear_index& index, int32_t ref_id, int32_t position);
