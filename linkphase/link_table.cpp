#include "link_table.h"

namespace {

size_t slot_of(uint64_t key, size_t mask) {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
}

void rebuild_slots(link_table& table, size_t size) {
    table.slots.assign(size, 0);
    const size_t mask = size - 1;
    for (size_t e = 0; e < table.entries.size(); ++e) {
        size_t slot = slot_of(table.entries[e].key, mask);
        while (table.slots[slot] != 0) slot = (slot + 1) & mask;
        table.slots[slot] = static_cast<uint32_t>(e + 1);
    }
}

}  // namespace

link_counts& link_at(link_table& table, uint64_t key, uint32_t ready) {
    if ((table.entries.size() + 1) * 2 > table.slots.size())
        rebuild_slots(table, table.slots.empty() ? 1024 : table.slots.size() * 2);
    const size_t mask = table.slots.size() - 1;
    size_t slot = slot_of(key, mask);
    while (table.slots[slot] != 0) {
        link_entry& entry = table.entries[table.slots[slot] - 1];
        if (entry.key == key) return entry.counts;
        slot = (slot + 1) & mask;
    }
    table.entries.emplace_back();
    link_entry& entry = table.entries.back();
    entry.key = key;
    entry.ready = ready;
    table.slots[slot] = static_cast<uint32_t>(table.entries.size());
    return entry.counts;
}

const link_counts* find_link(const link_table& table, uint64_t key) {
    if (table.slots.empty()) return nullptr;
    const size_t mask = table.slots.size() - 1;
    for (size_t slot = slot_of(key, mask); table.slots[slot] != 0; slot = (slot + 1) & mask) {
        const link_entry& entry = table.entries[table.slots[slot] - 1];
        if (entry.key == key) return &entry.counts;
    }
    return nullptr;
}

int64_t take_ready_links(link_table& table, uint32_t collected, std::vector<link_entry>* taken) {
    size_t kept = 0;
    int64_t sum = 0;
    for (size_t e = 0; e < table.entries.size(); ++e) {
        if (table.entries[e].ready < collected) {
            for (const int32_t count : table.entries[e].counts) sum += count;
            if (taken) taken->push_back(table.entries[e]);
        }
        else
            table.entries[kept++] = table.entries[e];
    }
    if (kept == table.entries.size()) return sum;
    table.entries.resize(kept);
    // A table that has emptied out gives most of its room back.
    size_t size = table.slots.size();
    if (size > 1024 && kept * 32 < size) {
        while (size > 1024 && kept * 8 < size) size /= 2;
        table.entries.shrink_to_fit();
    }
    rebuild_slots(table, size);
    return sum;
}
