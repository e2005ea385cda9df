/*
 * Counts letter pairs in a small sorted list and turns it into a tally by text.
 */
#include "compact_tally.h"

#include <string>

namespace linkphase {

void add_letter_pair(compact_tally& counts, uint16_t pair) {
    // A pair has a few letter pairs: a walk finds the place.
    auto at = counts.counts.begin();
    while (at != counts.counts.end() && at->first < pair) ++at;
    // The walk stopped at the first entry not below `pair`, so inserting there keeps the list
    // ascending and free of duplicates.
    if (at != counts.counts.end() && at->first == pair) ++at->second;
    else counts.counts.insert(at, {pair, 1});
}

tally tally_of(const compact_tally& counts) {
    if (counts.counts.empty()) return placeholder_tally();
    tally result;
    // Ascending codes let each entry go in at the map's end. 16707 is 65 * 256 + 67, so "AC".
    for (const auto& entry : counts.counts)
        result.emplace_hint(result.end(),
                            std::string{static_cast<char>(entry.first >> 8),
                                        static_cast<char>(entry.first & 255)},
                            entry.second);
    return result;
}

int64_t compact_tally_reads(const compact_tally& counts) {
    int64_t reads = 0;
    for (const auto& entry : counts.counts) reads += entry.second;
    return reads;
}

}  // namespace linkphase
