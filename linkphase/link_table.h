// One sample's link counts while a chromosome is read: keyed by the slots of
// the two sites packed in one number, in an open-addressing table; a link
// leaves the table once no read can change it any more.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace linkphase {

// The 16 letter pairs of a link, first-mate letter * 4 + second-mate letter,
// the letters in the order A, C, G, T (which is also the order of their texts).
using link_counts = std::array<int32_t, 16>;

struct link_entry {
    uint64_t key = 0;     // first-mate slot << 32 | second-mate slot
    uint32_t ready = 0;   // the pair after whose collection the counts are final
    uint32_t used = 0;    // 0 for a free place of the table
    link_counts counts{};
};

inline uint64_t link_key(uint32_t first_slot, uint32_t second_slot) {
    return (static_cast<uint64_t>(first_slot) << 32) | second_slot;
}
inline uint32_t first_slot_of(uint64_t key) { return static_cast<uint32_t>(key >> 32); }
inline uint32_t second_slot_of(uint64_t key) { return static_cast<uint32_t>(key); }

// Open addressing over the entries themselves (a power of two of places,
// at most half of them used), so that finding a link touches one place.
struct link_table {
    std::vector<link_entry> places;
    size_t count = 0;
};

// The counts of the link, entered with zero counts and `ready` when new.
link_counts& link_at(link_table& table, uint64_t key, uint32_t ready);

// The counts of the link, or nullptr when the table lacks it.
const link_counts* find_link(const link_table& table, uint64_t key);

// Moves every link final once the pairs before `collected` are in (ready <
// collected) to `taken` (in no particular order), or drops them when `taken`
// is nullptr; returns the sum of their counts.
int64_t take_ready_links(link_table& table, uint32_t collected, std::vector<link_entry>* taken);

// Letter index 0-3 of A, C, G, T; -1 for anything else.
inline int letter_index(char c) {
    switch (c) {
        case 'A': return 0;
        case 'C': return 1;
        case 'G': return 2;
        case 'T': return 3;
        default: return -1;
    }
}

}  // namespace linkphase
