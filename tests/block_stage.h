// blockphase's output stage over the tallies of all blocks at once, with
// which the tests compare the stage that the run takes key by key.
#pragma once
#include <string>

#include "block_phase.h"
#include "output_file.h"
#include "tally.h"
#include "tally_stages.h"

namespace blockphase {

// Depth filter (every count at least 2), balance filter and block phase
// test over `block_counts`; writes the line of every accepted block to
// `output`, in ascending key order, and returns their tally listing. With
// `record`, the stage's counts and accepted keys go there.
inline std::string block_stage(const sample_tables& block_counts, output_file& output,
                               stage_record* record = nullptr) {
    return run_stages(block_counts, 2, output, block_phase_test, record);
}

}  // namespace blockphase
