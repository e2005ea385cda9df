/*
 * Reads tallies without changing the tables, and compares haplotypes by their first two letters.
 */
#include "tally.h"

namespace phasing {

const tally& tally_for(const sample_tables& tables, size_t sample, const std::string& key) {
    // Static, so the reference returned for a missing key outlives the call.
    static const tally empty;
    if (sample >= tables.size()) return empty;
    const auto found = tables[sample].find(key);
    return found == tables[sample].end() ? empty : found->second;
}

bool differ_in_one_of_two(const std::string& a, const std::string& b) {
    if (a.size() < 2 || b.size() < 2) return false;
    return (a[0] != b[0] && a[1] == b[1]) || (a[1] != b[1] && a[0] == b[0]);
}

}  // namespace phasing
