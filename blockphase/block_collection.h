// Collection of every block of the run (or of its part): the walk fixes the
// blocks (and so every region query) first; then each sample reads its BAM
// file once, the samples in parallel. Sample 0 may shorten a block for the
// later samples, so they tally a block only after sample 0 has. A block goes
// through the output stage as soon as every sample has tallied it (unless
// its key comes again later, whose tallies then count); only the accepted
// blocks' texts are kept.
#pragma once
#include "run_start.h"
#include "run_summary.h"
#include "tally.h"
#include "tally_stages.h"

namespace blockphase {

using namespace phasing;

// The block stage of the run, its keys judged as they become final, to be
// finished with finish_keyed_stage. The summary's samples filter the reads
// and count what became of them.
keyed_stage collect_all_blocks(run_start& run, int32_t max_block_sites, unsigned threads,
                               run_summary& summary);

}  // namespace blockphase
