#include "block_output.h"

#include "block_phase.h"
#include "tally_stages.h"

namespace blockphase {

std::string block_stage(const sample_tables& block_counts, output_file& output,
                        stage_record* record) {
    return run_stages(block_counts, 2, output, block_phase_test, record);
}

}  // namespace blockphase
