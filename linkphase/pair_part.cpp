/*
 * Marks which chromosome runs this part holds, then uses those marks to list the plan's queries in
 * run order, up to the last run held.
 */
#include "pair_part.h"

namespace linkphase {

std::vector<bool> runs_in_part(const run_start& run, size_t walked_runs) {
    const auto runs = chromosome_runs(run.sites);
    std::vector<bool> in_part(walked_runs, false);
    for (size_t r = 0; r < walked_runs && r < runs.size(); ++r)
        in_part[r] = run.part.holds(runs[r].chromosome);
    return in_part;
}

std::vector<scheduled_query> part_queries(const std::vector<std::vector<site_pair>>& plan,
                                          const std::vector<bool>& in_part) {
    // With marks 0, 1, 0, 0 the end is 2: run 0's queries stay, flagged true as outside the part,
    // and runs 2 and 3 drop out.
    size_t end = in_part.size();
    while (end > 0 && !in_part[end - 1]) --end;
    std::vector<scheduled_query> queries;
    for (size_t r = 0; r < end; ++r)
        for (const auto& pair : plan[r])
            if (pair.queried) queries.push_back({pair.pool, pair.ref_id, pair.first, !in_part[r]});
    return queries;
}

}  // namespace linkphase
