// The share of the block walk that one part of a run takes: the blocks whose
// key names one of its chromosomes, and the region queries its samples'
// streams go through.
#pragma once
#include <vector>

#include "block_walk.h"
#include "reads/query_stream.h"
#include "run_start.h"

namespace blockphase {

using namespace phasing;

struct part_blocks {
    std::vector<collected_block> blocks;  // the part's, in walk order
    // Their queries; before them, to skip, those of the earlier blocks, so
    // that each pool stands where the whole run leaves it. None after the
    // part's last block.
    std::vector<scheduled_query> queries;
};

// All of `blocks` (the whole walk, in walk order) for the whole run.
part_blocks select_part_blocks(std::vector<collected_block> blocks, const run_start& run);

}  // namespace blockphase
