// Phase tests of the pair and link stages: a one-letter difference between
// neighbouring samples, and for links a difference that is private to them.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "paired_reads.h"
#include "tally.h"
#include "tally_stages.h"

// Pair stage: the first neighbouring samples with a one-letter difference.
phase_result pair_phase_test(const sample_tables& balanced, const std::string& key);

// Link stage: as the pair stage, but each difference must pass the pileup test.
phase_result link_phase_test(const sample_tables& balanced, const std::string& key,
                             const std::vector<site_pileup_map>& site_pileups);

// The pileup test for haplotype `a` of sample `s` against `b` of sample s - 1.
bool difference_is_private(const std::string& key, const std::string& a, const std::string& b,
                           const site_pileup_map& pileup_s, const site_pileup_map& pileup_before);
