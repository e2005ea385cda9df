#include <gtest/gtest.h>

#include <map>
#include <set>

#include "chromosome_sites.h"

using namespace linkphase;

namespace {

std::vector<site_pair> pairs_of(const std::vector<std::pair<int32_t, int32_t>>& positions) {
    std::vector<site_pair> pairs;
    for (const auto& p : positions) {
        site_pair pair;
        pair.first = p.first;
        pair.second = p.second;
        pair.queried = true;
        pairs.push_back(pair);
    }
    return pairs;
}

// The slots and superseded pairs as a map of positions and a set of keys
// give them.
chromosome_sites by_maps(const std::vector<site_pair>& pairs) {
    chromosome_sites sites;
    std::map<int32_t, uint32_t> slot_of;
    const auto slot = [&](int32_t position, uint32_t pair) {
        const auto found = slot_of.emplace(position, static_cast<uint32_t>(sites.positions.size()));
        if (found.second) {
            sites.positions.push_back(position);
            sites.last_use.push_back(pair);
        }
        sites.last_use[found.first->second] = pair;
        return found.first->second;
    };
    for (size_t i = 0; i < pairs.size(); ++i) {
        sites.first_slot.push_back(slot(pairs[i].first, static_cast<uint32_t>(i)));
        sites.second_slot.push_back(slot(pairs[i].second, static_cast<uint32_t>(i)));
    }
    std::set<std::pair<uint32_t, uint32_t>> later;
    sites.superseded.assign(pairs.size(), false);
    for (size_t i = pairs.size(); i-- > 0;)
        sites.superseded[i] = !later.emplace(sites.first_slot[i], sites.second_slot[i]).second;
    return sites;
}

}  // namespace

// Ascending sites (as most users' files give them) and any others take
// different ways to their slots: both number the positions in the order
// they come and mark every pair of two positions that a later pair has.
TEST(chromosome_sites, slots_and_superseded_pairs_as_maps_give_them) {
    const std::vector<std::vector<std::pair<int32_t, int32_t>>> cases = {
        {},
        {{10, 20}},
        {{10, 20}, {20, 35}, {35, 36}, {40, 41}},  // ascending, a gap
        {{10, 10}, {10, 10}, {10, 20}},            // a site three times
        {{10, 20}, {20, 20}, {20, 20}, {20, 30}},  // a later site three times
        {{10, 20}, {20, 5}, {5, 20}, {20, 30}},    // a site back
        {{10, 20}, {30, 40}, {10, 20}},            // a pair again further on
        {{50, 60}, {60, 70}, {1, 2}, {2, 3}},      // a second run of the chromosome
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const std::vector<site_pair> pairs = pairs_of(cases[k]);
        const chromosome_sites sites = chromosome_sites_of(pairs);
        const chromosome_sites expected = by_maps(pairs);
        EXPECT_EQ(sites.positions, expected.positions) << "case " << k;
        EXPECT_EQ(sites.first_slot, expected.first_slot) << "case " << k;
        EXPECT_EQ(sites.second_slot, expected.second_slot) << "case " << k;
        EXPECT_EQ(sites.last_use, expected.last_use) << "case " << k;
        EXPECT_EQ(sites.superseded, expected.superseded) << "case " << k;
    }
    // Many positions, ascending and shuffled (twice as many as pairs, which
    // grows the table).
    std::vector<std::pair<int32_t, int32_t>> many;
    for (int32_t p = 1; p < 40000; p += 3) many.push_back({p, p + (p % 7 == 0 ? 0 : 1)});
    for (const bool shuffled : {false, true}) {
        if (shuffled)
            for (size_t i = 0; i + 7 < many.size(); i += 7) std::swap(many[i], many[i + 5]);
        const std::vector<site_pair> pairs = pairs_of(many);
        const chromosome_sites sites = chromosome_sites_of(pairs);
        const chromosome_sites expected = by_maps(pairs);
        EXPECT_EQ(sites.positions, expected.positions) << shuffled;
        EXPECT_EQ(sites.first_slot, expected.first_slot) << shuffled;
        EXPECT_EQ(sites.second_slot, expected.second_slot) << shuffled;
        EXPECT_EQ(sites.last_use, expected.last_use) << shuffled;
        EXPECT_EQ(sites.superseded, expected.superseded) << shuffled;
    }
}
