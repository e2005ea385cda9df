/*
 * Hands block tallies to the filter stages with a least count of 2 and block_phase_test as the
 * phase test, for a whole table or for one key whose shallow tallies are turned away first.
 */
#include "block_output.h"

#include "block_phase.h"
#include "tally_stages.h"

namespace blockphase {

std::string block_stage(const sample_tables& block_counts, output_file& output,
                        stage_record* record) {
    return run_stages(block_counts, 2, output, block_phase_test, record);
}

void block_stage_of_key(const std::string& key, std::vector<tally>& tallies, keyed_stage& stage) {
    // Most blocks fail the depth filter; they need no tables.
    for (const auto& counts : tallies)
        for (const auto& count : counts)
            if (count.second < 2) {
                // Turns false as soon as one sample has no entry above 0, so {AC: 3} beside {NN:
                // 0} is counted as without reads.
                bool with_reads = true;
                for (const auto& sample : tallies) {
                    bool seen = false;
                    for (const auto& entry : sample) seen = seen || entry.second > 0;
                    with_reads = with_reads && seen;
                }
                return count_turned_away(stage, with_reads, turned_away::depth);
            }
    sample_tables tables(tallies.size());
    for (size_t s = 0; s < tallies.size(); ++s) tables[s][key] = std::move(tallies[s]);
    judge_key(stage, key, tables, 2, block_phase_test);
}

}  // namespace blockphase
