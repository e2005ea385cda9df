#include "chromosome_stages.h"

#include "phase_test.h"
#include "tally_stages.h"

std::string pair_stage(const sample_tables& pair_counts, output_file& output,
                       stage_record* record) {
    return run_stages(pair_counts, 2, output, pair_phase_test, record);
}

std::string link_stage(const sample_tables& link_counts,
                       const std::vector<site_pileup_map>& site_pileups, output_file& output,
                       stage_record* record) {
    return run_stages(link_counts, 3, output,
                      [&](const sample_tables& balanced, const std::string& key) {
                          return link_phase_test(balanced, key, site_pileups);
                      },
                      record);
}
