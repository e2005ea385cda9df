// Per-read record of linkphase and the per-chromosome tables built from it.
#pragma once
#include <cstdint>
#include <map>
#include <string>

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

using sample_reads = std::map<std::string, paired_reads>;     // read name to record
using site_pileup_map = std::map<std::string, std::string>;   // site key to bases seen
using ref_name_map = std::map<int32_t, std::string>;          // reference id to name

}  // namespace linkphase
