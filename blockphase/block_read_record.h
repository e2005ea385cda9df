// The per-read record of blockphase: one retained alignment at a block.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace blockphase {

struct paired_reads {
    int32_t position = 0;  // the alignment's 0-based Position
    std::string aligned_bases;
};

// Read key (Name, or Name + "_2" for a second mate kept apart) to its record.
using read_record_map = std::map<std::string, paired_reads>;

// What the tally reads of a retained record, the bases left where they are.
struct retained_read {
    int32_t position = 0;
    const std::string* aligned_bases = nullptr;
};
using retained_reads = std::vector<retained_read>;

}  // namespace blockphase
