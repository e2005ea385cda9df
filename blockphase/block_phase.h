// The phase test of blocks: a difference in one inner letter (or in one of
// two letters) between haplotypes of neighbouring samples.
#pragma once
#include <string>

#include "tally.h"
#include "tally_stages.h"

namespace blockphase {

using namespace phasing;

// Whether `h` differs from `g` as the block test asks: for two letters, in
// exactly one of them; for three or more, in some letter other than the
// first and the last while a neighbour of it agrees; never for fewer.
bool letter_test(const std::string& h, const std::string& g);

// The place of the letter in which `h` differs from `g` as `letter_test`
// asks (the first such inner letter); npos when it does not.
size_t differing_letter(const std::string& h, const std::string& g);

// Compares every pair of neighbouring samples until their numbers of
// haplotypes differ; every match (a haplotype that the sample before lacks,
// against any haplotype of that sample) replaces the texts of earlier ones.
// Accepted when a match was found and all numbers of haplotypes agree.
phase_result block_phase_test(const sample_tables& balanced, const std::string& key);

}  // namespace blockphase
