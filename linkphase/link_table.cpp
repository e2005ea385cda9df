#include "link_table.h"

#include <cstring>

namespace linkphase {

namespace {

void resize_places(link_table& table, size_t size) {
    std::vector<link_entry> old(size);
    old.swap(table.places);
    const size_t mask = size - 1;
    for (const auto& entry : old) {
        if (entry.state == link_free) continue;
        size_t at = home_of(entry.key, mask);
        while (table.places[at].state != link_free) at = (at + 1) & mask;
        table.places[at] = entry;
    }
}

// The sum of sixteen counts in a byte each, eight at a time: byte pairs
// added into 16-bit lanes, the lanes added by a multiplication.
int64_t sum_of(const std::array<uint8_t, 16>& small) {
    constexpr uint64_t low_bytes = 0x00ff00ff00ff00ffull;
    uint64_t words[2];
    std::memcpy(words, small.data(), sizeof words);
    uint64_t lanes = 0;
    for (const uint64_t word : words) lanes += (word & low_bytes) + ((word >> 8) & low_bytes);
    return static_cast<int64_t>((lanes * 0x0001000100010001ull) >> 48);
}

// The entry's counts at full width.
void counts_of(const link_table& table, const link_entry& entry, link_counts& counts) {
    if (entry.state >= link_wide) {
        counts = table.wide[entry.state - link_wide];
        return;
    }
    for (size_t k = 0; k < counts.size(); ++k) counts[k] = entry.small[k];
}

}  // namespace

void grow_link_table(link_table& table) {
    resize_places(table, table.places.empty() ? 1024 : table.places.size() * 2);
}

void add_to_wide_link(link_table& table, link_entry& entry, size_t pair, int delta) {
    if (entry.state == link_small) {
        uint32_t row;
        if (table.free_wide.empty()) {
            row = static_cast<uint32_t>(table.wide.size());
            table.wide.emplace_back();
        } else {
            row = table.free_wide.back();
            table.free_wide.pop_back();
        }
        counts_of(table, entry, table.wide[row]);
        entry.small = {};
        entry.state = link_wide + row;
    }
    table.wide[entry.state - link_wide][pair] += delta;
}

void append_ready_links(ready_links& to, const ready_links& from) {
    const auto shift = static_cast<uint32_t>(to.wide.size());
    to.wide.insert(to.wide.end(), from.wide.begin(), from.wide.end());
    to.links.reserve(to.links.size() + from.links.size());
    for (ready_link link : from.links) {
        if (link.wide != no_wide_row) link.wide += shift;
        to.links.push_back(link);
    }
}

int64_t take_ready_links(link_table& table, uint32_t collected, ready_links* taken) {
    int64_t sum = 0;
    const size_t size = table.places.size();
    if (size == 0) return 0;
    // One walk in place order from a free place, so that no probe run wraps
    // past its start: a final link leaves its place, and every other entry
    // moves back to the first free place from its home, all places before
    // it in its run being done by then. (Taking each final link out with
    // its run shifted back walked the rest of the run every time: a read's
    // links lie side by side, and that took more than the walk.)
    size_t start = 0;
    while (table.places[start].state != link_free) ++start;
    const size_t mask = size - 1;
    for (size_t k = 1; k < size; ++k) {
        const size_t at = (start + k) & mask;
        link_entry& entry = table.places[at];
        if (entry.state == link_free) continue;
        if (entry.ready >= collected) {
            size_t place = home_of(entry.key, mask);
            while (place != at && table.places[place].state != link_free) place = (place + 1) & mask;
            if (place != at) {
                table.places[place] = entry;
                entry = link_entry();
            }
            continue;
        }
        // Filled in place: made on the stack and copied, its parts were
        // read back before they were stored.
        ready_link* link = taken ? &taken->links.emplace_back() : nullptr;
        if (link) link->key = entry.key;
        if (entry.state == link_small) {
            if (link) link->small = entry.small;
            sum += sum_of(entry.small);
        } else {
            const link_counts& counts = table.wide[entry.state - link_wide];
            for (const int32_t count : counts) sum += count;
            if (link) {
                link->wide = static_cast<uint32_t>(taken->wide.size());
                taken->wide.push_back(counts);
            }
            table.free_wide.push_back(entry.state - link_wide);
        }
        entry = link_entry();
        --table.count;
    }
    if (table.count == 0) {
        table.wide.clear();
        table.free_wide.clear();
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

void take_link_updates(link_table& table, const std::vector<link_update>& updates) {
    for (const link_update& update : updates)
        change_table_link(table, update.key, update.ready, update.old_pair, update.old_delta,
                          update.new_pair, update.new_delta);
}

}  // namespace linkphase
