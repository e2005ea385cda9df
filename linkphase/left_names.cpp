#include "left_names.h"

#include <algorithm>

namespace linkphase {

namespace {

uint64_t fingerprint_of(uint64_t hash) { return hash >> 10; }  // 54 bits
size_t segment_of(uint64_t fingerprint) { return static_cast<size_t>(fingerprint >> 48); }
size_t part_of(uint64_t fingerprint) { return static_cast<size_t>(fingerprint >> 40) & 255; }
uint32_t entry_of(uint64_t fingerprint) { return static_cast<uint32_t>(fingerprint >> 8); }
uint8_t extra_of(uint64_t fingerprint) { return static_cast<uint8_t>(fingerprint); }

// Where a search for the fingerprint among the merged names starts: a
// part's values are spread evenly, so a value tells about where in its
// part it lies. Null when its part is empty.
const uint32_t* search_start(const left_names& names, uint64_t fingerprint, const uint32_t*& begin,
                             const uint32_t*& end) {
    if (names.segments.empty()) return nullptr;
    const left_name_segment& segment = names.segments[segment_of(fingerprint)];
    const size_t part = part_of(fingerprint);
    begin = segment.entries.data() + segment.starts[part];
    end = segment.entries.data() + segment.starts[part + 1];
    if (begin == end) return nullptr;
    const uint64_t size = static_cast<uint64_t>(end - begin);
    return begin + ((uint64_t{entry_of(fingerprint)} * size) >> 32);
}

bool merged(const left_names& names, uint64_t fingerprint) {
    const uint32_t* begin = nullptr;
    const uint32_t* end = nullptr;
    const uint32_t* at = search_start(names, fingerprint, begin, end);
    if (!at) return false;
    const uint32_t value = entry_of(fingerprint);
    if (*at < value) {
        while (++at < end && *at < value) {
        }
    } else {
        while (at > begin && at[-1] >= value) --at;
    }
    // The entries equal to the value, by their extras.
    const left_name_segment& segment = names.segments[segment_of(fingerprint)];
    const uint8_t extra = extra_of(fingerprint);
    for (; at < end && *at == value; ++at)
        if (segment.extras[static_cast<size_t>(at - segment.entries.data())] == extra) return true;
    return false;
}

// Merges `added` (fingerprints of this segment, in order) into the
// segment, from the back so that no entry is moved twice.
void merge_into(left_name_segment& segment, const uint64_t* added, size_t count) {
    std::vector<uint32_t>& entries = segment.entries;
    std::vector<uint8_t>& extras = segment.extras;
    const size_t old_size = entries.size();
    const size_t new_size = old_size + count;
    // Grown by an eighth at least: the segments together hold one entry for
    // every read of the chromosome that left, and their spare room counts too.
    if (new_size > entries.capacity()) {
        const size_t room = std::max(new_size, entries.capacity() + entries.capacity() / 8);
        entries.reserve(room);
        extras.reserve(room);
    }
    entries.resize(new_size);
    extras.resize(new_size);
    // How many added entries fall into each part.
    std::array<uint32_t, 256> in_part{};
    for (size_t k = 0; k < count; ++k) ++in_part[part_of(added[k])];
    size_t write = new_size;
    size_t next_added = count;  // added[next_added - 1] is the last not yet placed
    for (size_t part = 256; part-- > 0;) {
        size_t old_end = segment.starts[part + 1];
        const size_t old_begin = segment.starts[part];
        size_t left_to_add = in_part[part];
        while (left_to_add > 0) {
            const uint64_t fingerprint = added[next_added - 1];
            const uint32_t value = entry_of(fingerprint);
            const uint8_t extra = extra_of(fingerprint);
            --write;
            // Equal ones stay in order.
            if (old_end > old_begin && (entries[old_end - 1] > value ||
                                        (entries[old_end - 1] == value && extras[old_end - 1] > extra))) {
                --old_end;
                entries[write] = entries[old_end];
                extras[write] = extras[old_end];
            } else {
                entries[write] = value;
                extras[write] = extra;
                --next_added;
                --left_to_add;
            }
        }
        // Nothing added before these: they and all before them stay where they are.
        if (write == old_end) break;
        std::copy_backward(entries.begin() + old_begin, entries.begin() + old_end, entries.begin() + write);
        std::copy_backward(extras.begin() + old_begin, extras.begin() + old_end, extras.begin() + write);
        write -= old_end - old_begin;
    }
    // The new starts: each part moves by the added entries before it.
    uint32_t shift = 0;
    for (size_t part = 0; part < 256; ++part) {
        segment.starts[part] += shift;
        shift += in_part[part];
    }
    segment.starts[256] = static_cast<uint32_t>(new_size);
}

// Where the fingerprint's probe starts in the waiting names' table (a
// fingerprint's low bits are the hash's middle ones, spread evenly).
size_t waiting_home(const std::vector<uint64_t>& slots, uint64_t fingerprint) {
    return static_cast<size_t>(fingerprint) & (slots.size() - 1);
}

// The fingerprint's slot in the waiting names' table.
size_t waiting_slot(const std::vector<uint64_t>& slots, uint64_t fingerprint) {
    const size_t mask = slots.size() - 1;
    size_t at = waiting_home(slots, fingerprint);
    while (slots[at] != 0 && slots[at] != fingerprint + 1) at = (at + 1) & mask;
    return at;
}

void enter_waiting(std::vector<uint64_t>& slots, uint64_t fingerprint) {
    slots[waiting_slot(slots, fingerprint)] = fingerprint + 1;
}

// Turns the hashes into their fingerprints in order: spread over the 16,384
// (segment, part) buckets by their top bits in one pass, then each bucket,
// a few entries, put in order; several times as fast as a sort of them all.
void sort_fingerprints(std::vector<uint64_t>& hashes) {
    constexpr size_t buckets = 64 * 256;
    const auto bucket_of = [](uint64_t fingerprint) { return static_cast<size_t>(fingerprint >> 40); };
    std::vector<uint32_t> starts(buckets + 1, 0);
    for (const uint64_t hash : hashes) ++starts[bucket_of(fingerprint_of(hash)) + 1];
    for (size_t b = 0; b < buckets; ++b) starts[b + 1] += starts[b];
    std::vector<uint64_t> sorted(hashes.size());
    std::vector<uint32_t> next(starts.begin(), starts.end() - 1);
    for (const uint64_t hash : hashes) {
        const uint64_t fingerprint = fingerprint_of(hash);
        sorted[next[bucket_of(fingerprint)]++] = fingerprint;
    }
    for (size_t b = 0; b < buckets; ++b)
        if (starts[b + 1] - starts[b] > 1)
            std::sort(sorted.begin() + starts[b], sorted.begin() + starts[b + 1]);
    hashes.swap(sorted);
}

}  // namespace

bool may_have_left(const left_names& names, uint64_t hash) {
    const uint64_t fingerprint = fingerprint_of(hash);
    if (merged(names, fingerprint)) return true;
    const std::vector<uint64_t>& slots = names.waiting_slots;
    return !slots.empty() && slots[waiting_slot(slots, fingerprint)] != 0;
}

void prefetch_left_name(const left_names& names, uint64_t hash, bool part_start) {
    const uint64_t fingerprint = fingerprint_of(hash);
    if (part_start) {
        if (!names.segments.empty()) {
            const left_name_segment& segment = names.segments[segment_of(fingerprint)];
            __builtin_prefetch(&segment.starts[part_of(fingerprint)]);
        }
        const std::vector<uint64_t>& slots = names.waiting_slots;
        if (!slots.empty()) __builtin_prefetch(&slots[waiting_home(slots, fingerprint)]);
        return;
    }
    const uint32_t* begin = nullptr;
    const uint32_t* end = nullptr;
    if (const uint32_t* at = search_start(names, fingerprint, begin, end)) __builtin_prefetch(at);
}

void add_left_name(left_names& names, uint64_t hash) {
    names.waiting.push_back(hash);
    std::vector<uint64_t>& slots = names.waiting_slots;
    if (names.waiting.size() * 2 > slots.size()) {
        slots.assign(std::max<size_t>(8192, slots.size() * 2), 0);
        for (const uint64_t waiting : names.waiting) enter_waiting(slots, fingerprint_of(waiting));
    } else {
        enter_waiting(slots, fingerprint_of(hash));
    }
    // Merging costs about the size of the whole set; a list of a sixteenth
    // of it makes that a few steps per name.
    if (names.waiting.size() > std::max<size_t>(4096, names.count / 16)) merge_left_names(names);
}

void merge_left_names(left_names& names) {
    if (names.waiting.empty()) return;
    if (names.segments.empty()) names.segments.resize(64);
    std::vector<uint64_t>& added = names.waiting;
    sort_fingerprints(added);
    // A fingerprint merged in before may come again (a name that only shared
    // it, let go later); it is then held twice, which the search allows.
    added.erase(std::unique(added.begin(), added.end()), added.end());
    size_t begin = 0;
    while (begin < added.size()) {
        const size_t segment = segment_of(added[begin]);
        size_t end = begin + 1;
        while (end < added.size() && segment_of(added[end]) == segment) ++end;
        merge_into(names.segments[segment], added.data() + begin, end - begin);
        begin = end;
    }
    names.count += added.size();
    added.clear();
    std::fill(names.waiting_slots.begin(), names.waiting_slots.end(), 0);
}

}  // namespace linkphase
