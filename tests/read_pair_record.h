// linkphase's per-read record as the collection before the streamed one kept
// it (see whole_chromosome_collection.h), and the table of them by read name.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "pileup_maps.h"

namespace linkphase {

struct paired_reads {
    std::string spare_text;
    int32_t ref_id = 0;
    int32_t position = 0;
    std::string aligned_bases;
    int32_t mate_position = 2;
    std::string mate_aligned_bases;
    std::map<std::string, std::string> site_bases;       // first site to the first mate's base
    std::map<std::string, std::string> mate_site_bases;  // first site to the second mate's base
};

using sample_reads = std::map<std::string, paired_reads>;  // read name to record

}  // namespace linkphase
