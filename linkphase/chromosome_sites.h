// The sites of one chromosome run as the streamed stages see them: every
// distinct position once (its slot), and for each the last pair that reads
// or writes anything under it. A link or pileup of a slot cannot change once
// that pair is collected.
#pragma once
#include <cstdint>
#include <vector>

#include "pair_walk.h"

namespace linkphase {

using namespace phasing;

struct chromosome_sites {
    std::vector<int32_t> positions;    // by slot
    std::vector<uint32_t> first_slot;  // by pair
    std::vector<uint32_t> second_slot; // by pair
    std::vector<uint32_t> last_use;    // by slot: the last pair with it as first or second site
    std::vector<bool> superseded;      // by pair: a later pair has the same two positions
    // By pair, and one more at the end: the least first position of the
    // queried pairs from that one on (INT32_MAX when none).
    std::vector<int32_t> least_first_from;
};

chromosome_sites chromosome_sites_of(const std::vector<site_pair>& pairs);

// The pair after whose collection the link of two slots is final.
inline uint32_t link_ready_after(const chromosome_sites& sites, uint32_t first, uint32_t second) {
    const uint32_t a = sites.last_use[first];
    const uint32_t b = sites.last_use[second];
    return a > b ? a : b;
}

}  // namespace linkphase
