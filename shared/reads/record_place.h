// Where a record lies: the fields that place it against a region.
#pragma once
#include <cstdint>

namespace phasing {

struct record_place {
    int32_t ref_id = -1;
    int32_t position = -1;
    int32_t end_position = -1;  // position plus the reference bases of the CIGAR
};

}  // namespace phasing
