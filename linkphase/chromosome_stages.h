// End-of-chromosome output: the pair stage and the link stage, each writing
// its accepted lines to the output file and its tally listing to stdout.
#pragma once
#include <vector>

#include "output_file.h"
#include "paired_reads.h"
#include "tally.h"
#include "tally_stages.h"

// Both return the listing text for standard output; lines go to `output`,
// and with `record` the stage's counts and accepted keys go there.
std::string pair_stage(const sample_tables& pair_counts, output_file& output,
                       stage_record* record = nullptr);
std::string link_stage(const sample_tables& link_counts,
                       const std::vector<site_pileup_map>& site_pileups, output_file& output,
                       stage_record* record = nullptr);
