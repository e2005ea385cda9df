// Two-site haplotype tally of the first mates retained at a site pair.
#pragma once
#include <cstdint>

#include "read_pair_record.h"
#include "tally.h"

namespace linkphase {

using namespace phasing;

tally get_haplotypes(const sample_reads& first_mates, int32_t first_site, int32_t second_site,
                     int32_t max_distance);

}  // namespace linkphase
