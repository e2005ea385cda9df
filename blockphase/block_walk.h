// The block walk: one pass over the site list in file order, forming blocks
// that grow while the next site lies close enough to the block's first site
// and the block is not full; every block closed by distance or by size is
// collected, with the four reader pools in turn.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "site_list.h"

namespace blockphase {

using namespace phasing;

// A block at the moment the walk collects it.
struct collected_block {
    std::string key;                 // chromosome of the second site, then ":position" per site
    std::vector<int32_t> positions;  // the block's site positions, in block order
    int32_t ref_id = 0;              // reference id of the site examined at that moment
    unsigned pool = 0;               // reader pool whose turn it is (0 to 3)
    int64_t site = 0;                // index of the site examined at that moment
    int64_t key_site = 0;            // index of the site whose chromosome names the key
};

// Reference identifier of a site's chromosome, by site index.
using reference_lookup = std::function<int32_t(int64_t site)>;

// Called for every collected block, in walk order; it may shorten
// `block.positions`.
using block_handler = std::function<void(collected_block& block)>;

// Walks the whole site list. Distances from the block's first site, and the
// limits, are compared as unsigned 32-bit numbers.
void walk_blocks(const site_list& sites, const reference_lookup& reference_id,
                 int32_t max_distance, int32_t max_block_sites, const block_handler& handle);

}  // namespace blockphase
