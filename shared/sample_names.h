// The names of the samples: the SM of a BAM header's read groups, or the
// file name.
#pragma once
#include <string>
#include <vector>

#include "run_start.h"

namespace phasing {

// The SM value of the header's @RG lines when there is at least one, every
// one has an SM and all agree; empty otherwise.
std::string read_group_sample(const std::string& header_text);

// The file name without its folder and its last extension ("x/a.b.bam" gives "a.b").
std::string file_stem(const std::string& path);

// Per sample, the read groups' sample or else the file's stem; a name that
// stands for an earlier sample already gets "_2", "_3", ... in sample order.
std::vector<std::string> sample_names(const std::vector<std::string>& header_texts,
                                      const std::vector<std::string>& paths);

// The names of the run's samples, from the headers of their BAM files.
std::vector<std::string> run_sample_names(const run_start& run);

}  // namespace phasing
