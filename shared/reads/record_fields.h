// What the region logic and the counting take from a library record.
#pragma once
#include <htslib/sam.h>

#include <cstdint>
#include <string>

#include "aligned_read.h"
#include "record_place.h"

namespace phasing {

// False when the CIGAR holds an unknown operation or ends past 2^31 - 1.
bool place_of(const bam1_t& record, record_place& place);

// Whether the CIGAR takes as many bases as the sequence holds, as the read
// built from the record needs (a record without a sequence or CIGAR passes).
bool lengths_agree(const bam1_t& record);

// The read as the counting sees it; false when the lengths do not agree.
bool build_read(const bam1_t& record, const record_place& place, aligned_read& read);

}  // namespace phasing
