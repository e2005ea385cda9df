#include "reads_in_flight.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "characters.h"

namespace linkphase {

namespace {

size_t mask_of(const std::vector<std::pair<uint32_t, uint32_t>>& slots) { return slots.size() - 1; }

void grow_slots(reads_in_flight& reads) {
    std::vector<std::pair<uint32_t, uint32_t>> slots(
        reads.slots.empty() ? 1024 : reads.slots.size() * 2, {0, 0});
    reads.slots.swap(slots);
    const size_t mask = mask_of(reads.slots);
    for (const auto& slot : slots) {
        if (slot.first == 0) continue;
        size_t at = static_cast<size_t>(slot.second) & mask;
        while (reads.slots[at].first != 0) at = (at + 1) & mask;
        reads.slots[at] = slot;
    }
}

// A fresh read in the place of a gone one, keeping the room of its name and
// marks (which saves two allocations for most reads). Field by field: a
// whole fresh read was zeroed first and then moved, slower than these.
void reuse_read(read_in_flight& read) {
    read.in_use = false;
    read.admission = 0;
    read.name.clear();
    read.hash = 0;
    read.marks.clear();
    read.last_finish = 0;
    read.seen[0] = read.seen[1] = false;
    read.mate_ref[0] = read.mate_ref[1] = -1;
    read.mate_position[0] = read.mate_position[1] = 0;
    read.other_position = -1;
    read.mate_clipped[0] = read.mate_clipped[1] = false;
}

}  // namespace

uint64_t name_hash(std::string_view name) { return name_hash_of(name); }

void prefetch_read(const reads_in_flight& reads, uint64_t hash) {
    if (!reads.slots.empty())
        __builtin_prefetch(&reads.slots[static_cast<size_t>(hash) & mask_of(reads.slots)]);
}

void prefetch_has_left(const reads_in_flight& reads, uint64_t hash, bool part_start) {
    prefetch_left_name(reads.gone, hash, part_start);
}

uint32_t find_read(const reads_in_flight& reads, std::string_view name, uint64_t hash) {
    if (reads.slots.empty()) return UINT32_MAX;
    const size_t mask = mask_of(reads.slots);
    for (size_t at = static_cast<size_t>(hash) & mask; reads.slots[at].first != 0;
         at = (at + 1) & mask) {
        const uint32_t number = reads.slots[at].first - 1;
        if (reads.slots[at].second == static_cast<uint32_t>(hash) && reads.reads[number].name == name)
            return number;
    }
    return UINT32_MAX;
}

uint32_t add_read(reads_in_flight& reads, std::string_view name, uint64_t hash) {
    if ((reads.live + 1) * 2 > reads.slots.size()) grow_slots(reads);
    uint32_t number;
    if (!reads.free_numbers.empty()) {
        number = reads.free_numbers.back();
        reads.free_numbers.pop_back();
        reuse_read(reads.reads[number]);
    } else {
        number = static_cast<uint32_t>(reads.reads.size());
        reads.reads.emplace_back();
    }
    read_in_flight& read = reads.reads[number];
    read.in_use = true;
    read.admission = reads.next_admission++;
    read.marks.reserve(8);
    read.name.assign(name.data(), name.size());
    read.hash = hash;
    const size_t mask = mask_of(reads.slots);
    size_t at = static_cast<size_t>(hash) & mask;
    while (reads.slots[at].first != 0) at = (at + 1) & mask;
    reads.slots[at] = {number + 1, static_cast<uint32_t>(hash)};
    ++reads.live;
    return number;
}

bool has_left(const reads_in_flight& reads, uint64_t hash) {
    return may_have_left(reads.gone, hash);
}

void let_read_go(reads_in_flight& reads, uint32_t number) {
    read_in_flight& read = reads.reads[number];
    // Out of the name table, moving later entries of the probe run back so
    // that every entry stays reachable from its home slot.
    const size_t mask = mask_of(reads.slots);
    size_t at = static_cast<size_t>(read.hash) & mask;
    while (reads.slots[at].first != number + 1) at = (at + 1) & mask;
    size_t hole = at;
    for (size_t next = (hole + 1) & mask; reads.slots[next].first != 0; next = (next + 1) & mask) {
        // The slot's low hash bits give its home (the table has fewer than
        // 2^32 places), without a visit to the read.
        const size_t home = static_cast<size_t>(reads.slots[next].second) & mask;
        // The entry at `next` may fill the hole unless its home lies in (hole, next].
        const bool home_between = hole <= next ? (home > hole && home <= next)
                                               : (home > hole || home <= next);
        if (home_between) continue;
        reads.slots[hole] = reads.slots[next];
        hole = next;
    }
    reads.slots[hole] = {0, 0};
    --reads.live;
    // One fingerprint stays behind for every read of the chromosome: this
    // is where memory grows with the reads.
    add_left_name(reads.gone, read.hash);
    read.in_use = false;
    read.admission = 0;
    reads.free_numbers.push_back(number);
}

void clear_reads(reads_in_flight& reads) {
    const uint64_t next_admission = reads.next_admission;
    reads = reads_in_flight();
    reads.next_admission = next_admission;
}

void add_mark(read_in_flight& read, bool second_mate, uint32_t slot, char base,
              link_changes* links, const chromosome_sites& sites) {
    read_mark* old = nullptr;
    // The marks lie in the order of their slots; from the last slot on (as
    // the pairs enter them), a mark of this slot is among the last ones.
    const bool at_end = read.marks.empty() || read.marks.back().slot <= slot;
    if (at_end) {
        for (size_t k = read.marks.size(); k-- > 0 && read.marks[k].slot == slot;)
            if (read.marks[k].second_mate == second_mate) old = &read.marks[k];
    } else {
        for (auto& mark : read.marks)
            if (mark.slot == slot && mark.second_mate == second_mate) {
                old = &mark;
                break;
            }
    }
    if (old && old->base == base) return;
    const int new_letter = phasing::base_code(base);
    const int old_letter = old ? phasing::base_code(old->base) : -1;
    if (links && (new_letter >= 0 || old_letter >= 0))
        for (const auto& other : read.marks) {
            if (other.second_mate == second_mate) continue;
            const int letter = phasing::base_code(other.base);
            if (letter < 0) continue;
            const uint32_t first = second_mate ? other.slot : slot;
            const uint32_t second = second_mate ? slot : other.slot;
            const auto index = [&](int mine) {
                return mine < 0 ? 0
                                : static_cast<size_t>(second_mate ? letter * 4 + mine : mine * 4 + letter);
            };
            change_link(*links, link_key(first, second), link_ready_after(sites, first, second),
                        index(old_letter), old_letter >= 0 ? -1 : 0, index(new_letter),
                        new_letter >= 0 ? 1 : 0);
        }
    if (old) {
        old->base = base;
        return;
    }
    if (!at_end) {
        // Out of the pairs' order (as the tests' reference collection may
        // enter them): put in its place.
        const auto place = std::upper_bound(
            read.marks.begin(), read.marks.end(), slot,
            [](uint32_t s, const read_mark& mark) { return s < mark.slot; });
        read.marks.insert(place, read_mark{slot, base, second_mate});
        return;
    }
    // Written in place field by field: a mark made on the stack by parts
    // and copied as one word waited for the parts to be stored.
    read_mark& mark = read.marks.emplace_back();
    mark.slot = slot;
    mark.base = base;
    mark.second_mate = second_mate;
}

}  // namespace linkphase
