// The pair stage and the link stage of a chromosome, key by key as the keys
// become final, into keyed stages that are finished (their lines written to
// the output file, their tally listings to stdout) when the chromosome ends.
#pragma once
#include <string>
#include <vector>

#include "compact_tally.h"
#include "link_table.h"
#include "pileup_maps.h"
#include "tally.h"
#include "tally_stages.h"

namespace linkphase {

using namespace phasing;

// The key of a pair or a link: chromosome:first position:second position.
std::string pair_key(const std::string& chromosome, int32_t first, int32_t second);

// A pair at the sites `first` and `second` of `chromosome`, with each
// sample's tally.
void pair_stage_of_key(const std::string& chromosome, int32_t first, int32_t second,
                       const std::vector<compact_tally>& tallies, keyed_stage& stage);

// A link at the sites `first` (first mate) and `second` of `chromosome`, with
// each sample's counts (nullptr for none; sample 0 has some) and the letters
// of each sample's pileups at the two sites.
void link_stage_of_key(const std::string& chromosome, int32_t first, int32_t second,
                       const std::vector<const link_counts*>& counts,
                       const std::vector<uint8_t>& first_letters,
                       const std::vector<uint8_t>& second_letters, keyed_stage& stage);

}  // namespace linkphase
