#include "block_tally.h"

#include <algorithm>

#include "aligned_bases.h"
#include "characters.h"
#include "numbers.h"

namespace blockphase {

namespace {

// Codes kept apart, each with its count, before the rest are sorted.
constexpr size_t few_codes = 8;

// Whether `read` starts close enough to the block's first and last sites.
bool reaches(const retained_read& read, const std::vector<int32_t>& positions,
             int32_t max_distance) {
    const int32_t first_offset = wrap32(static_cast<int64_t>(positions.front()) - read.position - 1);
    const int32_t last_offset = wrap32(static_cast<int64_t>(positions.back()) - read.position - 1);
    return first_offset < max_distance && last_offset < max_distance;
}

// One tally by text over the block as `positions` now stands.
tally count_texts(const retained_reads& reads, const std::vector<int32_t>& positions,
                  int32_t max_distance) {
    tally counts;
    std::string haplotype;
    for (const auto& read : reads) {
        if (!reaches(read, positions, max_distance)) continue;
        haplotype.clear();
        bool countable = true;
        for (const int32_t site : positions) {
            const char c = read.at_site(site);
            if (!is_base(c)) {
                countable = false;
                break;
            }
            haplotype += c;
        }
        if (countable) ++counts[haplotype];
    }
    return counts;
}

// One coded tally over the block as `positions` now stands (at most
// code_letters sites), in `scratch`: false when nothing is countable.
bool count_codes(const retained_reads& reads, const std::vector<int32_t>& positions,
                 int32_t max_distance, tally_scratch& scratch) {
    scratch.distinct.clear();
    scratch.distinct_counts.clear();
    scratch.more.clear();
    const int64_t last_site = positions.back();
    for (const auto& read : reads) {
        const auto letter_at = [&](int64_t site) { return phasing::base_code(read.at_site(site)); };
        // The last site first: most reads that fail end before it.
        if (letter_at(last_site) < 0 || !reaches(read, positions, max_distance)) continue;
        uint64_t code = 0;
        bool countable = true;
        for (const int32_t site : positions) {
            const int letter = letter_at(site);
            if (letter < 0) {
                countable = false;
                break;
            }
            code = code << 2 | static_cast<uint64_t>(letter);
        }
        if (!countable) continue;
        const auto found = std::find(scratch.distinct.begin(), scratch.distinct.end(), code);
        if (found != scratch.distinct.end())
            ++scratch.distinct_counts[static_cast<size_t>(found - scratch.distinct.begin())];
        else if (scratch.distinct.size() < few_codes) {
            scratch.distinct.push_back(code);
            scratch.distinct_counts.push_back(1);
        } else {
            scratch.more.push_back(code);
        }
    }
    // The codes beyond the first few are none of those: counted by sorting.
    std::sort(scratch.more.begin(), scratch.more.end());
    for (size_t k = 0; k < scratch.more.size();) {
        size_t end = k;
        while (end < scratch.more.size() && scratch.more[end] == scratch.more[k]) ++end;
        scratch.distinct.push_back(scratch.more[k]);
        scratch.distinct_counts.push_back(static_cast<int32_t>(end - k));
        k = end;
    }
    return !scratch.distinct.empty();
}

// Appends the coded tally in `scratch` to `store`, in ascending order.
void store_codes(tally_scratch& scratch, uint32_t letters, haplotype_store& store) {
    const size_t n = scratch.distinct.size();
    // Few entries as a rule: an insertion sort of both arrays together.
    for (size_t i = 1; i < n; ++i)
        for (size_t j = i; j > 0 && scratch.distinct[j] < scratch.distinct[j - 1]; --j) {
            std::swap(scratch.distinct[j], scratch.distinct[j - 1]);
            std::swap(scratch.distinct_counts[j], scratch.distinct_counts[j - 1]);
        }
    store.add_coded(letters);
    for (size_t i = 0; i < n; ++i) store.add_haplotype(scratch.distinct[i], scratch.distinct_counts[i]);
}

}  // namespace

void count_haplotypes(const retained_reads& reads, std::vector<int32_t>& positions,
                      int32_t max_distance, int32_t sample_index, tally_scratch& scratch,
                      haplotype_store& store) {
    if (reads.empty() || positions.empty()) return store.add_placeholder();
    for (;;) {
        if (positions.size() <= code_letters) {
            const bool counted = count_codes(reads, positions, max_distance, scratch);
            if (!counted && positions.size() <= 2) return store.add_placeholder();
            if (counted || sample_index != 0)
                return store_codes(scratch, static_cast<uint32_t>(positions.size()), store);
        } else {
            tally counts = count_texts(reads, positions, max_distance);
            if (!counts.empty() || sample_index != 0) return store.add_text(std::move(counts));
        }
        positions.pop_back();
    }
}

tally get_haplotypes(const read_record_map& read_records, std::vector<int32_t>& positions,
                     int32_t max_distance, int32_t sample_index) {
    retained_reads reads;
    for (const auto& entry : read_records)
        reads.emplace_back(entry.second.position, entry.second.aligned_bases);
    return get_haplotypes(reads, positions, max_distance, sample_index);
}

tally get_haplotypes(const retained_reads& reads, std::vector<int32_t>& positions,
                     int32_t max_distance, int32_t sample_index) {
    tally_scratch scratch;
    haplotype_store store;
    count_haplotypes(reads, positions, max_distance, sample_index, scratch, store);
    return tally_of(store, 0);
}

}  // namespace blockphase
