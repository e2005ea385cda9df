// Collection of the blocks in runs side by side: the blocks are cut into
// runs of consecutive blocks, and a thread collects a run for every sample
// in turn, sample 0 first, from shares of the samples' files of its own
// (reads/query_shares.h). Every read is decoded, built and tallied on the
// thread that reads it. The stage judges the runs in walk order as they
// are done, so the lines are the same on any number of threads.
#pragma once
#include <memory>
#include <vector>

#include "block_walk.h"
#include "reads/query_stream.h"
#include "run_start.h"
#include "run_summary.h"
#include "tally_stages.h"

namespace blockphase {

using namespace phasing;

// Whether the run is collected in runs of blocks: two threads or more, at
// most 64 samples, and files that may be read in shares.
bool collects_in_runs(const std::vector<std::unique_ptr<query_stream>>& streams,
                      unsigned threads);

// Collects and judges `blocks` (the part's, in walk order; their queries
// are the streams' queries not to skip) into `stage`. False in a part after
// the first, when the index places no second run, or when a share finds its
// file out of order or its index unfit: the summary and the stage are then
// as they were, and the streams not read, for the caller to collect the
// blocks as one stream per sample. The blocks are left as the walk made
// them.
bool collect_in_runs(run_start& run, const std::vector<collected_block>& blocks,
                     const std::vector<bool>& superseded,
                     std::vector<std::unique_ptr<query_stream>>& streams, unsigned threads,
                     run_summary& summary, keyed_stage& stage);

}  // namespace blockphase
