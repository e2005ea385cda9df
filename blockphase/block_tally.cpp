#include "block_tally.h"

#include "aligned_bases.h"
#include "numbers.h"

namespace blockphase {

namespace {

// One tally over the block as `positions` now stands.
tally count_block(const retained_reads& reads, const std::vector<int32_t>& positions,
                  int32_t max_distance) {
    tally counts;
    std::string haplotype;
    for (const auto& read : reads) {
        const int32_t first_offset = wrap32(static_cast<int64_t>(positions.front()) - read.position - 1);
        const int32_t last_offset = wrap32(static_cast<int64_t>(positions.back()) - read.position - 1);
        if (first_offset >= max_distance || last_offset >= max_distance) continue;
        haplotype.clear();
        bool countable = true;
        for (const int32_t site : positions) {
            const char c = base_at_site(*read.aligned_bases, read.position, site);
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

}  // namespace

tally get_haplotypes(const read_record_map& read_records, std::vector<int32_t>& positions,
                     int32_t max_distance, int32_t sample_index) {
    retained_reads reads;
    for (const auto& entry : read_records)
        reads.push_back({entry.second.position, &entry.second.aligned_bases});
    return get_haplotypes(reads, positions, max_distance, sample_index);
}

tally get_haplotypes(const retained_reads& reads, std::vector<int32_t>& positions,
                     int32_t max_distance, int32_t sample_index) {
    if (reads.empty() || positions.empty()) return placeholder_tally();
    for (;;) {
        tally counts = count_block(reads, positions, max_distance);
        if (!counts.empty()) return counts;
        if (positions.size() > 2 && sample_index == 0) {
            positions.pop_back();
            continue;
        }
        if (positions.size() <= 2) return placeholder_tally();
        return counts;
    }
}

}  // namespace blockphase
