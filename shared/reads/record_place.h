// Where a record lies: the fields that place it against a region.
#pragma once
#include <cstdint>

namespace phasing {

struct record_place {
    int32_t ref_id = -1;
    int32_t position = -1;
    int32_t end_position = -1;  // position plus the reference bases of the CIGAR
};

// Where an alignment stands against a region whose both bounds are `site`.
enum class region_state { before, overlaps, after };
region_state classify(int32_t ref_id, int32_t position, int32_t end_position, int32_t query_ref,
                      int32_t site);

}  // namespace phasing
