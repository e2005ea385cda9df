// The block haplotype tally: the bases that reads show at every site of a
// block, counted per haplotype text.
#pragma once
#include <cstdint>
#include <vector>

#include "block_read_record.h"
#include "tally.h"

namespace blockphase {

using namespace phasing;

// Counts the reads that reach from the block's first to its last site within
// `max_distance` and show A, C, G or T at every site. For sample 0, while
// nothing is countable and the block holds more than two sites, the last
// site is dropped from `positions` and the block counted again. The result
// is the tally, "NN" = 0 when nothing is countable over at most two sites
// (or there is no record), or empty for a later sample over more sites.
tally get_haplotypes(const read_record_map& read_records, std::vector<int32_t>& positions,
                     int32_t max_distance, int32_t sample_index);
// The same over the records as the tally reads them.
tally get_haplotypes(const retained_reads& reads, std::vector<int32_t>& positions,
                     int32_t max_distance, int32_t sample_index);

}  // namespace blockphase
