/*
 * Counts the letter pairs that reads show at two sites, with placeholder_tally() standing in for
 * an empty result.
 */
#include "pair_tally.h"

#include "numbers.h"
#include "read_collection.h"

namespace linkphase {

tally get_haplotypes(const sample_reads& first_mates, int32_t first_site, int32_t second_site,
                     int32_t max_distance) {
    tally counts;
    for (const auto& entry : first_mates) {
        const paired_reads& read = entry.second;
        // From 1-based site to 0-based offset in the read: site 100 at position 89 gives 100 - 89
        // - 1 = 10.
        const int32_t offset1 = wrap32(static_cast<int64_t>(first_site) - read.position - 1);
        const int32_t offset2 = wrap32(static_cast<int64_t>(second_site) - read.position - 1);
        // Negative offsets pass here; a read that starts after a site is dropped below, for want
        // of a letter.
        if (!(offset1 < max_distance && offset2 < max_distance)) continue;
        const char c1 = base_at_site(read.aligned_bases, read.position, first_site);
        const char c2 = base_at_site(read.aligned_bases, read.position, second_site);
        // Only the second letter must pass is_base, so a gap can stand first.
        if (!c1 || !c2 || c1 == 'N' || c2 == 'N' || !is_base(c2)) continue;
        ++counts[std::string{c1, c2}];
    }
    if (counts.empty()) return placeholder_tally();
    return counts;
}

}  // namespace linkphase
