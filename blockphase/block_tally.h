// The block haplotype tally: the bases that reads show at every site of a
// block, counted per haplotype text.
#pragma once
#include <cstdint>
#include <vector>

#include "block_read_record.h"
#include "haplotype_store.h"
#include "tally.h"

namespace blockphase {

using namespace phasing;

// Room the counting reuses from block to block.
struct tally_scratch {
    std::vector<uint64_t> distinct;  // the first few haplotype codes met, with their counts
    std::vector<int32_t> distinct_counts;
    std::vector<uint64_t> more;      // the codes of reads beyond those, to be sorted
};

// Counts the reads that reach from the block's first to its last site within
// `max_distance` and show A, C, G or T at every site. For sample 0, while
// nothing is countable and the block holds more than two sites, the last
// site is dropped from `positions` and the block counted again. The result,
// appended to `store` as its next block, is the tally, "NN" = 0 when nothing
// is countable over at most two sites (or there is no record), or empty for
// a later sample over more sites.
void count_haplotypes(const retained_reads& reads, std::vector<int32_t>& positions,
                      int32_t max_distance, int32_t sample_index, tally_scratch& scratch,
                      haplotype_store& store);

// The same as a tally keyed by text.
tally get_haplotypes(const read_record_map& read_records, std::vector<int32_t>& positions,
                     int32_t max_distance, int32_t sample_index);
tally get_haplotypes(const retained_reads& reads, std::vector<int32_t>& positions,
                     int32_t max_distance, int32_t sample_index);

}  // namespace blockphase
