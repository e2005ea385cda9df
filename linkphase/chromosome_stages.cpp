#include "chromosome_stages.h"

#include "phase_test.h"
#include "tally_stages.h"

namespace {

template <typename phase_test>
std::string run_stage(const sample_tables& counts, int32_t least_count, output_file& output,
                      const phase_test& test) {
    const sample_tables balanced = balance_filter(depth_filter(counts, least_count));
    sample_tables phased(counts.size());
    std::string lines;
    if (!balanced.empty())
        for (const auto& entry : balanced[0]) {
            const phase_result result = test(balanced, entry.first);
            if (!result.accepted) continue;
            copy_key(balanced, phased, entry.first);
            lines += output_line(balanced, entry.first, result.differing_haplotypes);
        }
    write_output(output, lines);
    return tally_listing(phased);
}

}  // namespace

std::string pair_stage(const sample_tables& pair_counts, output_file& output) {
    return run_stage(pair_counts, 2, output, pair_phase_test);
}

std::string link_stage(const sample_tables& link_counts,
                       const std::vector<site_pileup_map>& site_pileups, output_file& output) {
    return run_stage(link_counts, 3, output,
                     [&](const sample_tables& balanced, const std::string& key) {
                         return link_phase_test(balanced, key, site_pileups);
                     });
}
