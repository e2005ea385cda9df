#include "link_table.h"

namespace linkphase {

namespace {

// The links of one read lie between a few neighbouring first slots and a
// few neighbouring second slots, so a link's home follows its slots: the
// links of a first slot take 64 places in a row, by the second slot, and a
// read's links fall into a few stretches of neighbouring places.
size_t home_of(uint64_t key, size_t mask) {
    const uint64_t first = first_slot_of(key);
    const uint64_t second = second_slot_of(key);
    return static_cast<size_t>(first * 64 + (second - first + 32)) & mask;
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
    // The final links leave first, then every entry left behind in a probe
    // run goes back to the first free place from its home. The walk starts
    // at a place that was free before, so no run wraps past its start, and
    // each entry is placed after every entry before it in its run.
    size_t start = 0;
    while (table.places[start].used) ++start;
    const size_t mask = size - 1;
    for (auto& entry : table.places) {
        if (!entry.used || entry.ready >= collected) continue;
        for (const int32_t count : entry.counts) sum += count;
        if (taken) taken->push_back(entry);
        entry = link_entry();
        --table.count;
    }
    for (size_t k = 0; k < size; ++k) {
        const size_t at = (start + k) & mask;
        if (!table.places[at].used) continue;
        size_t place = home_of(table.places[at].key, mask);
        if (place == at) continue;
        while (place != at && table.places[place].used) place = (place + 1) & mask;
        if (place == at) continue;
        table.places[place] = table.places[at];
        table.places[at] = link_entry();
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
