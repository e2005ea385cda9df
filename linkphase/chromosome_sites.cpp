#include "chromosome_sites.h"

#include <climits>
#include <utility>

namespace linkphase {

namespace {

// Tables by open addressing, a power of two at least twice the entries.
size_t table_size(size_t entries) {
    size_t size = 16;
    while (size < 2 * entries) size *= 2;
    return size;
}

size_t home_of(uint64_t key, size_t mask) {
    return static_cast<size_t>((key * 0x9e3779b97f4a7c15ull) >> 32) & mask;
}

// The slot of each distinct position, numbered in the order the positions
// come.
struct slot_table {
    std::vector<std::pair<int32_t, uint32_t>> places;  // position, 1 + slot (0 free)
    size_t used = 0;

    // The place of `position`: its own, or the free one where it goes.
    std::pair<int32_t, uint32_t>& place_of(int32_t position) {
        const size_t mask = places.size() - 1;
        size_t at = home_of(static_cast<uint32_t>(position), mask);
        while (places[at].second != 0 && places[at].first != position) at = (at + 1) & mask;
        return places[at];
    }

    void grow() {
        std::vector<std::pair<int32_t, uint32_t>> old(places.size() * 2);
        old.swap(places);
        for (const auto& entry : old)
            if (entry.second != 0) place_of(entry.first) = entry;
    }
};

// Positions that never go down: a position comes again only right after
// itself, and two pairs with the same two positions have only that position
// between them, so they stand together.
bool ascending(const std::vector<site_pair>& pairs) {
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (pairs[i].second < pairs[i].first) return false;
        if (i > 0 && pairs[i].first < pairs[i - 1].second) return false;
    }
    return true;
}

}  // namespace

chromosome_sites chromosome_sites_of(const std::vector<site_pair>& pairs) {
    chromosome_sites sites;
    const size_t count = pairs.size();
    sites.first_slot.resize(count);
    sites.second_slot.resize(count);
    sites.positions.reserve(count + 1);
    sites.last_use.reserve(count + 1);
    sites.superseded.assign(count, false);
    if (ascending(pairs)) {
        const auto slot = [&](int32_t position, uint32_t pair) {
            if (sites.positions.empty() || sites.positions.back() != position) {
                sites.positions.push_back(position);
                sites.last_use.push_back(pair);
            }
            sites.last_use.back() = pair;
            return static_cast<uint32_t>(sites.positions.size() - 1);
        };
        for (size_t i = 0; i < count; ++i) {
            const uint32_t pair = static_cast<uint32_t>(i);
            sites.first_slot[i] = slot(pairs[i].first, pair);
            sites.second_slot[i] = slot(pairs[i].second, pair);
            if (i > 0 && sites.first_slot[i] == sites.first_slot[i - 1] &&
                sites.second_slot[i] == sites.second_slot[i - 1])
                sites.superseded[i - 1] = true;
        }
    } else {
        slot_table slots;
        slots.places.resize(table_size(count + 1));
        const auto slot = [&](int32_t position, uint32_t pair) {
            std::pair<int32_t, uint32_t>* place = &slots.place_of(position);
            if (place->second == 0) {
                if (2 * (slots.used + 1) > slots.places.size()) {
                    slots.grow();
                    place = &slots.place_of(position);
                }
                *place = {position, static_cast<uint32_t>(sites.positions.size()) + 1};
                ++slots.used;
                sites.positions.push_back(position);
                sites.last_use.push_back(pair);
            }
            sites.last_use[place->second - 1] = pair;
            return place->second - 1;
        };
        for (size_t i = 0; i < count; ++i) {
            sites.first_slot[i] = slot(pairs[i].first, static_cast<uint32_t>(i));
            sites.second_slot[i] = slot(pairs[i].second, static_cast<uint32_t>(i));
        }
        // A pair is superseded when a later one has the same two slots: from
        // the end, each key is held once (1 + the key, 0 free).
        std::vector<uint64_t> later(table_size(count), 0);
        const size_t mask = later.size() - 1;
        for (size_t i = count; i-- > 0;) {
            const uint64_t key = (static_cast<uint64_t>(sites.first_slot[i]) << 32) | sites.second_slot[i];
            size_t at = home_of(key, mask);
            while (later[at] != 0 && later[at] != key + 1) at = (at + 1) & mask;
            if (later[at] != 0) sites.superseded[i] = true;
            else later[at] = key + 1;
        }
    }
    sites.least_first_from.assign(count + 1, INT32_MAX);
    for (size_t i = count; i-- > 0;) {
        int32_t least = sites.least_first_from[i + 1];
        if (pairs[i].queried && pairs[i].first < least) least = pairs[i].first;
        sites.least_first_from[i] = least;
    }
    return sites;
}

}  // namespace linkphase
