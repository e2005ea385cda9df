// One sample's link counts while a chromosome is read: keyed by the slots of
// the two sites packed in one number, in an open-addressing table; a link
// leaves the table once no read can change it any more.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace linkphase {

// The 16 letter pairs of a link, first-mate letter * 4 + second-mate letter,
// the letters in the order A, C, G, T (which is also the order of their texts).
using link_counts = std::array<int32_t, 16>;

// A link's place in the table: 32 bytes, two to a cache line. The counts are
// kept in a byte each while every one stays within 0-255; a count that would
// leave that range moves all sixteen to a full-width row of `wide`.
struct alignas(32) link_entry {
    uint64_t key = 0;     // first-mate slot << 32 | second-mate slot
    uint32_t ready = 0;   // the pair after whose collection the counts are final
    uint32_t state = 0;   // link_free, link_small, or link_wide + the row in `wide`
    std::array<uint8_t, 16> small{};
};
static_assert(sizeof(link_entry) == 32, "two link entries to a cache line");

constexpr uint32_t link_free = 0;
constexpr uint32_t link_small = 1;
constexpr uint32_t link_wide = 2;

// A link that left the table: its counts in a byte each, as the table kept
// them, or at full width in row `wide` of its list's `wide` rows. 32 bytes,
// where the counts at full width took 72: a stretch's final links are held
// for every sample until it is judged, which on dense sites with many
// samples is much of the run's memory.
constexpr uint32_t no_wide_row = UINT32_MAX;
struct ready_link {
    uint64_t key = 0;
    uint32_t wide = no_wide_row;
    std::array<uint8_t, 16> small{};
};
static_assert(sizeof(ready_link) == 32, "a final link in 32 bytes");

struct ready_links {
    std::vector<ready_link> links;
    std::vector<link_counts> wide;
    void clear() {
        links.clear();
        wide.clear();
    }
};

// The link's counts at full width.
inline link_counts counts_of(const ready_links& list, const ready_link& link) {
    if (link.wide != no_wide_row) return list.wide[link.wide];
    link_counts counts{};
    for (size_t i = 0; i < counts.size(); ++i) counts[i] = link.small[i];
    return counts;
}

// Whether any of sixteen counts in a byte each is 1 or 2, eight at a time:
// per byte, r = (b | 0x80) - 1 borrows from no other byte, and b is 1 or 2
// exactly when b < 0x80 and r is 0x80 or 0x81, that is when
// ((r & 0xfe) ^ 0x80) | (b & 0x80) is 0, which the zero-byte test finds.
inline bool any_count_below_three(const std::array<uint8_t, 16>& small) {
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    uint64_t words[2];
    std::memcpy(words, small.data(), sizeof words);
    uint64_t found = 0;
    for (const uint64_t word : words) {
        const uint64_t r = (word | highs) - ones;
        const uint64_t q = ((r & ~ones) ^ highs) | (word & highs);
        found |= (q - ones) & ~q & highs;
    }
    return found != 0;
}

// Whether any of the counts is above 0.
inline bool counts_a_read(const link_counts& counts) {
    return std::any_of(counts.begin(), counts.end(), [](int32_t count) { return count > 0; });
}
inline bool counts_a_read(const ready_links& list, const ready_link& link) {
    if (link.wide != no_wide_row) return counts_a_read(list.wide[link.wide]);
    uint64_t words[2];
    std::memcpy(words, link.small.data(), sizeof words);
    return (words[0] | words[1]) != 0;
}

// Adds the links of `from` to `to`.
void append_ready_links(ready_links& to, const ready_links& from);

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
    std::vector<link_counts> wide;       // the counts of links past the byte range
    std::vector<uint32_t> free_wide;     // rows of `wide` no link holds
};

// The links of one read lie between a few neighbouring first slots and a
// few neighbouring second slots, so a link's home follows its slots: the
// links of a first slot take 64 places in a row, by the second slot, and a
// read's links fall into a few stretches of neighbouring places. A link
// whose slots lie 32 or more apart has a home spread over the table:
// placed by its slots, such links of many first slots would share places
// and fill ever longer runs (a name given to every read links each site
// with thousands of others, and the table took seconds per thousand).
inline size_t home_of(uint64_t key, size_t mask) {
    const uint64_t first = first_slot_of(key);
    const uint64_t step = second_slot_of(key) - first + 32;
    if (step < 64) return static_cast<size_t>(first * 64 + step) & mask;
    return static_cast<size_t>((key * 0x9e3779b97f4a7c15ull) >> 20) & mask;
}

// Doubles the table's places (1,024 at first).
void grow_link_table(link_table& table);

// The link's entry, entered with zero counts and `ready` when new. The
// reference holds until the next call of link_at. Inline: every read adds
// to a few dozen links, and the call took a third of the lookup's work.
inline link_entry& link_at(link_table& table, uint64_t key, uint32_t ready) {
    if ((table.count + 1) * 2 > table.places.size()) grow_link_table(table);
    const size_t mask = table.places.size() - 1;
    size_t at = home_of(key, mask);
    while (table.places[at].state != link_free) {
        if (table.places[at].key == key) return table.places[at];
        at = (at + 1) & mask;
    }
    link_entry& entry = table.places[at];
    entry.key = key;
    entry.ready = ready;
    entry.state = link_small;
    ++table.count;
    return entry;
}

// Moves the entry's counts to a row of `wide`, then adds `delta` to letter pair `pair`.
void add_to_wide_link(link_table& table, link_entry& entry, size_t pair, int delta);

// Adds `delta` to the count of letter pair `pair` of the entry.
inline void add_to_link(link_table& table, link_entry& entry, size_t pair, int delta) {
    if (entry.state == link_small) {
        const int count = entry.small[pair] + delta;
        if (count >= 0 && count <= 255) {
            entry.small[pair] = static_cast<uint8_t>(count);
            return;
        }
    }
    add_to_wide_link(table, entry, pair, delta);
}

// Moves every link final once the pairs before `collected` are in (ready <
// collected) to `taken` (in no particular order), or drops them when `taken`
// is nullptr; returns the sum of their counts.
int64_t take_ready_links(link_table& table, uint32_t collected, ready_links* taken);

// While the reads of a sample enter a stretch in one part, its final links
// are taken every so often on the way, not only at the stretch's end: the
// table then holds about the links that the reads in flight can still
// change, not a stretch's, and stays in the cache. On a site every 25 bases
// a stretch's links took 32,768 places (1 MB), and every new link cost a
// miss; taken on the way they take 2,048. Due every 32 pairs, or less often
// in a table grown larger, so that its scans visit at most 64 places a pair.
inline bool links_due(const link_table& table, size_t pairs_since) {
    return pairs_since >= 32 && pairs_since * 64 >= table.places.size();
}

// Takes the final links into `taken` when due, `entered` pairs in, adding
// their counts to `counted`; `taken_at` is where they were taken last.
inline void take_links_when_due(link_table& table, size_t entered, size_t& taken_at,
                                ready_links& taken, int64_t& counted) {
    if (!links_due(table, entered - taken_at)) return;
    counted += take_ready_links(table, static_cast<uint32_t>(entered), &taken);
    taken_at = entered;
}

// A change to a link that one read made (a letter pair less, one more, or
// both), sent to the part of a sample's reads that holds the link.
struct link_update {
    uint64_t key = 0;
    uint32_t ready = 0;
    uint8_t old_pair = 0;
    uint8_t new_pair = 0;
    int8_t old_delta = 0;
    int8_t new_delta = 0;
};

// Where the link changes of a part of a sample's reads go: the links of its
// own part (by their keys) into its table, the others into the list for
// their part. With one part, every link is the table's.
struct link_changes {
    link_table* table = nullptr;
    uint32_t part = 0;
    uint32_t parts = 1;
    std::vector<std::vector<link_update>>* others = nullptr;  // by part
};

inline uint32_t link_part(uint64_t key, uint32_t parts) {
    return static_cast<uint32_t>((((key * 0x9e3779b97f4a7c15ull) >> 48) * parts) >> 16);
}

// Adds `old_delta` to letter pair `old_pair` and `new_delta` to `new_pair`
// of the table's link (a delta of 0 changes nothing).
inline void change_table_link(link_table& table, uint64_t key, uint32_t ready, size_t old_pair,
                              int old_delta, size_t new_pair, int new_delta) {
    link_entry& link = link_at(table, key, ready);
    if (old_delta != 0) add_to_link(table, link, old_pair, old_delta);
    if (new_delta != 0) add_to_link(table, link, new_pair, new_delta);
}

// The same change, made in the table when the link is the part's, else sent
// to the link's part.
inline void change_link(link_changes& changes, uint64_t key, uint32_t ready, size_t old_pair,
                        int old_delta, size_t new_pair, int new_delta) {
    const uint32_t part = changes.parts == 1 ? 0 : link_part(key, changes.parts);
    if (part != changes.part) {
        (*changes.others)[part].push_back({key, ready, static_cast<uint8_t>(old_pair),
                                           static_cast<uint8_t>(new_pair),
                                           static_cast<int8_t>(old_delta),
                                           static_cast<int8_t>(new_delta)});
        return;
    }
    change_table_link(*changes.table, key, ready, old_pair, old_delta, new_pair, new_delta);
}

// Makes the changes other parts sent this table.
void take_link_updates(link_table& table, const std::vector<link_update>& updates);

}  // namespace linkphase
