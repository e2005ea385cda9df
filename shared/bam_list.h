// The BAM list argument: paths separated by runs of white space.
#pragma once
#include <string>
#include <vector>

namespace phasing {

std::vector<std::string> split_bam_list(const std::string& bam_list);

}  // namespace phasing
