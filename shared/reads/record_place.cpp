/*
 * Places an alignment against one site, by reference first, then by position.
 */
#include "record_place.h"

namespace phasing {

region_state classify(int32_t ref_id, int32_t position, int32_t end_position, int32_t query_ref,
                      int32_t site) {
    if (ref_id == -1) return region_state::after;  // unmapped reads end every region
    if (ref_id < query_ref) return region_state::before;
    if (ref_id > query_ref) return region_state::after;
    // Positions 100 to 150 overlap sites 101 to 149; a start on the site itself already counts as
    // after.
    if (position >= site) return region_state::after;
    return end_position > site ? region_state::overlaps : region_state::before;
}

}  // namespace phasing
