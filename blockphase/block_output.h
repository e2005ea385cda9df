// The output stage of blockphase, run once over the blocks of the whole run.
#pragma once
#include <string>
#include <vector>

#include "output_file.h"
#include "tally.h"
#include "tally_stages.h"

namespace blockphase {

using namespace phasing;

// Depth filter (every count at least 2), balance filter and block phase
// test over `block_counts`; writes the line of every accepted block to
// `output`, in ascending key order, and returns their tally listing. With
// `record`, the stage's counts and accepted keys go there.
std::string block_stage(const sample_tables& block_counts, output_file& output,
                        stage_record* record = nullptr);

// The same stages for one block key as soon as every sample has tallied it
// (the tallies are taken over), into the run's keyed stage.
void block_stage_of_key(const std::string& key, std::vector<tally>& tallies, keyed_stage& stage);

}  // namespace blockphase
