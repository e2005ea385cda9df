// The phase test of blocks: a difference in one inner letter (or in one of
// two letters) between haplotypes of neighbouring samples.
#pragma once
#include <string>
#include <vector>

#include "haplotype_store.h"
#include "tally.h"
#include "tally_stages.h"

namespace blockphase {

using namespace phasing;

// The place of the letter in which `h` differs from `g` as the block test
// asks: for two letters, the one of them that differs when exactly one does;
// for three or more, the first letter other than the first and the last that
// differs while a neighbour of it agrees; npos when there is none (always for
// fewer than two letters).
size_t differing_letter(const std::string& h, const std::string& g);

// Compares every pair of neighbouring samples until their numbers of
// haplotypes differ; every match (a haplotype that the sample before lacks,
// against any haplotype of that sample) replaces the texts of earlier ones.
// Accepted when a match was found and all numbers of haplotypes agree.
phase_result block_phase_test(const sample_tables& balanced, const std::string& key);

// The output stage for one block key as soon as every sample has tallied it
// (the tallies are taken over): depth filter (every count at least 2),
// balance filter and block_phase_test, into the run's keyed stage.
void block_stage_of_key(const std::string& key, std::vector<tally>& tallies, keyed_stage& stage);

// The same for block `b` of every sample's store (by sample): a block that
// the depth filter turns away, as most are, is counted without its tallies
// by text; any other goes to block_stage_of_key with them (in `tallies`).
void block_stage_of_stored(const std::string& key, const std::vector<const haplotype_store*>& stores,
                           size_t b, std::vector<tally>& tallies, keyed_stage& stage);

}  // namespace blockphase
