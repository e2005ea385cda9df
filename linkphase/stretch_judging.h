// A chromosome's pairs in stretches: what each sample hands the stages
// after a stretch, and the stages judging a stretch from what every sample
// handed them, in walk order.
#pragma once
#include <string>
#include <vector>

#include "chromosome_sites.h"
#include "compact_tally.h"
#include "link_table.h"
#include "run_start.h"
#include "tally.h"
#include "tally_stages.h"

namespace linkphase {

using namespace phasing;

// A chromosome is collected stretch by stretch, all samples together: at most
// this many pairs, over at most this many bases from the stretch's first
// site. After each stretch, the pairs and the links that have become final
// are handed to the stages and the reads that are done let go.
constexpr size_t stretch_pairs = 1024;
constexpr int64_t stretch_bases = 40000;

// Where each stretch begins, and the end of the last.
std::vector<size_t> stretch_bounds(const std::vector<site_pair>& pairs);

// What one sample hands the stages after a stretch: the tallies of its
// pairs, and the links that became final (in the order its table gave them;
// the later samples' found by key through `link_slots`, 1 + a place in
// `links` by open addressing, 0 free). The stages read the letters at a
// final link's sites from the sample's pileups while later stretches are
// taken: no later pair reads at those sites, so those letters are final
// too, and the later pairs write elsewhere.
struct stretch_result {
    std::vector<compact_tally> pair_tallies;
    ready_links links;
    std::vector<uint32_t> link_slots;
};

// Fills in the result's `link_slots` (for a sample after the first).
void index_links(stretch_result& result);

// The stages of one stretch, from what every sample handed them: its pairs,
// then the links final once its pairs are in, judged by the link stage
// (keys from sample 0). `results` and `pileups` are the samples', set by
// the caller for the stretch to judge.
struct stretch_stages {
    keyed_stage pair_lines;
    keyed_stage link_lines;
    std::vector<stretch_result*> results;
    std::vector<const std::vector<uint8_t>*> pileups;
    std::vector<compact_tally> tallies;
    std::vector<const link_counts*> counts;  // into `full`, or null
    std::vector<link_counts> full;
    std::vector<uint8_t> first_letters;
    std::vector<uint8_t> second_letters;
};

// Stages for `samples` samples, their results and pileups not set yet.
stretch_stages stages_for(size_t samples);
// Adds what `more` judged to `stages`, as if judged there after what those
// hold (pair lines, then link lines), and leaves `more` empty.
void add_stretch_stages(stretch_stages& stages, stretch_stages& more);

// Judges the pairs [begin, end) of the chromosome's `pairs` (whose results'
// tallies it takes over) and the links the samples handed over with them.
void judge_stretch(stretch_stages& stages, const std::vector<site_pair>& pairs, size_t begin,
                   size_t end, const chromosome_sites& sites, const std::string& chromosome,
                   const run_start& run);
// judge_stretch in pieces: the pairs [first, last) of the stretch that
// begins at `begin`, and the links [first, last) of the first sample's (in
// its order), which the other samples' are looked up by. Pieces judged into
// stages of their own, then added to the stretch's in order
// (add_keyed_stage), give what judge_stretch gives; they read the samples'
// results, and each takes only its own pairs' tallies from them.
void judge_pairs(stretch_stages& stages, const std::vector<site_pair>& pairs, size_t begin,
                 size_t first, size_t last, const chromosome_sites& sites, const run_start& run);
void judge_links(stretch_stages& stages, const chromosome_sites& sites,
                 const std::string& chromosome, size_t first, size_t last);

}  // namespace linkphase
