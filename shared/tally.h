// Haplotype tallies and the per-sample tables that hold them.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace phasing {

// Haplotype text to number of reads; "NN" = 0 stands where no read qualified.
using tally = std::map<std::string, int32_t>;
// Key (pair, link or block) to tally.
using keyed_tallies = std::map<std::string, tally>;
// One keyed table per sample, by sample index.
using sample_tables = std::vector<keyed_tallies>;

inline tally placeholder_tally() { return tally{{"NN", 0}}; }

// Sample s's tally for `key`; an empty tally when the sample lacks the key.
inline const tally& tally_for(const sample_tables& tables, size_t sample, const std::string& key) {
    static const tally empty;
    if (sample >= tables.size()) return empty;
    const auto found = tables[sample].find(key);
    return found == tables[sample].end() ? empty : found->second;
}

inline bool holds(const tally& counts, const std::string& haplotype) {
    return counts.count(haplotype) != 0;
}

// Exactly one of two letters differs (two-letter haplotypes).
inline bool differ_in_one_of_two(const std::string& a, const std::string& b) {
    if (a.size() < 2 || b.size() < 2) return false;
    return (a[0] != b[0] && a[1] == b[1]) || (a[1] != b[1] && a[0] == b[0]);
}

}  // namespace phasing
