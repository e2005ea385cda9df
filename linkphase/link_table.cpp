#include "link_table.h"

namespace linkphase {

namespace {

size_t home_of(uint64_t key, size_t mask) {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
}

void resize_places(link_table& table, size_t size) {
    std::vector<link_entry> old(size);
    old.swap(table.places);
    const size_t mask = size - 1;
    for (const auto& entry : old) {
        if (!entry.used) continue;
        size_t at = home_of(entry.key, mask);
        while (table.places[at].used) at = (at + 1) & mask;
        table.places[at] = entry;
    }
}

// Empties place `hole`, moving later entries of its probe run back so that
// every entry stays reachable from its home place.
void remove_at(link_table& table, size_t hole) {
    const size_t mask = table.places.size() - 1;
    for (size_t next = (hole + 1) & mask; table.places[next].used; next = (next + 1) & mask) {
        const size_t home = home_of(table.places[next].key, mask);
        const bool home_between = hole <= next ? (home > hole && home <= next)
                                               : (home > hole || home <= next);
        if (home_between) continue;
        table.places[hole] = table.places[next];
        hole = next;
    }
    table.places[hole] = link_entry();
    --table.count;
}

}  // namespace

link_counts& link_at(link_table& table, uint64_t key, uint32_t ready) {
    if ((table.count + 1) * 2 > table.places.size())
        resize_places(table, table.places.empty() ? 1024 : table.places.size() * 2);
    const size_t mask = table.places.size() - 1;
    size_t at = home_of(key, mask);
    while (table.places[at].used) {
        if (table.places[at].key == key) return table.places[at].counts;
        at = (at + 1) & mask;
    }
    link_entry& entry = table.places[at];
    entry.key = key;
    entry.ready = ready;
    entry.used = 1;
    ++table.count;
    return entry.counts;
}

const link_counts* find_link(const link_table& table, uint64_t key) {
    if (table.places.empty()) return nullptr;
    const size_t mask = table.places.size() - 1;
    for (size_t at = home_of(key, mask); table.places[at].used; at = (at + 1) & mask)
        if (table.places[at].key == key) return &table.places[at].counts;
    return nullptr;
}

int64_t take_ready_links(link_table& table, uint32_t collected, std::vector<link_entry>* taken) {
    int64_t sum = 0;
    const size_t size = table.places.size();
    if (size == 0) return 0;
    // Removing moves entries back within a probe run; a run that wraps past
    // the end is walked from its start, a free place, so nothing is missed
    // or seen twice.
    size_t start = 0;
    while (table.places[start].used) ++start;
    for (size_t k = 0; k < size; ++k) {
        const size_t at = (start + k) & (size - 1);
        while (table.places[at].used && table.places[at].ready < collected) {
            for (const int32_t count : table.places[at].counts) sum += count;
            if (taken) taken->push_back(table.places[at]);
            remove_at(table, at);
        }
    }
    // A large table that has emptied out gives most of its room back; a
    // smaller one keeps it for the next stretch, which needs it again.
    if (size > (size_t{1} << 18) && table.count * 32 < size) {
        size_t smaller = size;
        while (smaller > (size_t{1} << 18) && table.count * 8 < smaller) smaller /= 2;
        resize_places(table, smaller);
        table.places.shrink_to_fit();
    }
    return sum;
}

}  // namespace linkphase
