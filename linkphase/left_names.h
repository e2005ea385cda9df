// The names of the reads that left the current chromosome, kept as short
// fingerprints of their hashes: the top 54 bits. The fingerprints lie in 64
// sorted arrays by their top 6 bits, with where each of 256 parts (the next
// 8 bits) begins, and each entry holds the 32 bits after those, with the
// last 8 in an array beside: about 5.5 bytes per name, where a table of
// whole hashes took about 14. New names wait in a list of up to a sixteenth
// of the merged ones, found through a small hash table, and are merged in
// together, in order, which is cheaper than entering them one by one. Two
// names may share a fingerprint, so a name found here has only perhaps
// left; the caller settles that by reading the file again up to there. With
// n names on a chromosome that happens about n * n / 2^55 times: 0.01 times
// for 20 million names (a human chromosome 1 at 30x), where 46 bits gave 3.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace linkphase {

struct left_name_segment {
    std::vector<uint32_t> entries;  // by part, then in order of entry and extra
    std::vector<uint8_t> extras;    // the last 8 bits of each entry's fingerprint
    std::array<uint32_t, 257> starts{};  // where each part begins; [256] the end
};

struct left_names {
    std::vector<left_name_segment> segments;  // empty until the first merge
    std::vector<uint64_t> waiting;            // hashes not merged in yet
    // The fingerprints of the waiting names plus one (0 for a free slot),
    // by open addressing; a power of two at least twice the list's size.
    std::vector<uint64_t> waiting_slots;
    size_t count = 0;                         // entries merged in
};

// Whether a name with this hash may have left.
bool may_have_left(const left_names& names, uint64_t hash);
// Starts loading what `may_have_left` reads for this hash, so that the
// lookups of several names overlap: first where the name's part starts,
// with the waiting names' slot, then, once that is in, where the search in
// the part starts.
void prefetch_left_name(const left_names& names, uint64_t hash, bool part_start);
// Remembers the name with this hash (merged in when the waiting list is long).
void add_left_name(left_names& names, uint64_t hash);
// Merges the waiting names in.
void merge_left_names(left_names& names);

}  // namespace linkphase
