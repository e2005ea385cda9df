// Collection of every block of the run (or of its part): the walk fixes the
// blocks (and so every region query) first; then each sample reads its BAM
// file once, the samples in parallel. Sample 0 may shorten a block for the
// later samples, so they tally a block only after sample 0 has.
#pragma once
#include "run_start.h"
#include "run_summary.h"
#include "tally.h"

namespace blockphase {

// The summary's samples filter the reads and count what became of them.
sample_tables collect_all_blocks(run_start& run, int32_t max_block_sites, unsigned threads,
                                 run_summary& summary);

}  // namespace blockphase
