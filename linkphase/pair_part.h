// The share of the site-pair walk that one part of a run takes: its
// chromosome runs, and the region queries its samples' streams go through.
#pragma once
#include <vector>

#include "pair_walk.h"
#include "reads/query_stream.h"

namespace linkphase {

using namespace phasing;

// Which of the walk's chromosome runs (the first `walked_runs` runs of the
// sites file) the run's part holds; all of them for the whole run.
std::vector<bool> runs_in_part(const run_start& run, size_t walked_runs);

// The queries of the pairs of the part's runs; before them, to skip, those of
// every earlier run, so that each pool stands where the whole run leaves it;
// none after the part's last run.
std::vector<scheduled_query> part_queries(const std::vector<std::vector<site_pair>>& plan,
                                          const std::vector<bool>& in_part);

}  // namespace linkphase
