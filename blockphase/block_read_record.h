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
    const char* bases = nullptr;  // the aligned bases
    size_t length = 0;

    retained_read() = default;
    retained_read(int32_t at, const std::string& aligned_bases)
        : position(at), bases(aligned_bases.data()), length(aligned_bases.size()) {}

    // The character shown at 1-based `site`, '\0' outside the aligned bases.
    char at_site(int64_t site) const {
        const int64_t index = site - position - 1;
        return index < 0 || index >= static_cast<int64_t>(length) ? '\0' : bases[index];
    }
};
using retained_reads = std::vector<retained_read>;

}  // namespace blockphase
