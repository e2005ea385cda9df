// Phase tests of the pair and link stages: a one-letter difference between
// neighbouring samples, and for links a difference that is private to them.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "compact_tally.h"
#include "link_table.h"
#include "pileup_maps.h"
#include "tally.h"
#include "tally_stages.h"

namespace linkphase {

using namespace phasing;

// Pair stage: the first neighbouring samples with a one-letter difference.
phase_result pair_phase_test(const sample_tables& balanced, const std::string& key);

// The pair stage's depth filter (every count at least 2), balance filter
// and pair phase test over a pair's tally in each sample: the step that
// turns the pair away, or nothing when it passes.
std::optional<turned_away> pair_turned_away(const std::vector<compact_tally>& tallies);

// Link stage: as the pair stage, but each difference must pass the pileup test.
phase_result link_phase_test(const sample_tables& balanced, const std::string& key,
                             const std::vector<site_pileup_map>& site_pileups);

// The link stage's depth filter (every count at least 3), balance filter and
// link phase test over a link's counts in each sample (nullptr where a
// sample has none) and the letters each sample's pileups hold at the link's
// first and second site (bit 0-3 for A, C, G, T): the step that turns the
// link away, or nothing when it passes.
std::optional<turned_away> link_turned_away(const std::vector<const link_counts*>& counts,
                                            const std::vector<uint8_t>& first_letters,
                                            const std::vector<uint8_t>& second_letters);

// The pileup test for haplotype `a` of sample `s` against `b` of sample s - 1.
bool difference_is_private(const std::string& key, const std::string& a, const std::string& b,
                           const site_pileup_map& pileup_s, const site_pileup_map& pileup_before);

}  // namespace linkphase
