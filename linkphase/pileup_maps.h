// The tables of the link test by name: the letters each site shows, and the
// chromosome name of each reference.
#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace linkphase {

using site_pileup_map = std::map<std::string, std::string>;  // site key to bases seen
using ref_name_map = std::map<int32_t, std::string>;         // reference id to name

}  // namespace linkphase
