#include "pair_walk.h"

#include "chromosome_stages.h"
#include "long_range.h"
#include "fatal_error.h"
#include "numbers.h"
#include "progress.h"
#include "read_collection.h"

std::string pair_key(const std::string& chromosome, int32_t first, int32_t second) {
    return chromosome + ":" + std::to_string(first) + ":" + std::to_string(second);
}

namespace {

struct chromosome_tables {
    reads_by_sample_map reads_by_sample;
    std::vector<site_pileup_map> site_pileups;
    sample_tables pair_counts;
};

void end_chromosome(run_start& run, chromosome_tables& tables, const ref_name_map& ref_names) {
    write_stdout(pair_stage(tables.pair_counts, run.output));
    const size_t n = static_cast<size_t>(run.bam_count);
    sample_tables link_counts(n);
    for (size_t s = 0; s < n; ++s)
        link_counts[s] = get_long_range(tables.reads_by_sample[static_cast<int32_t>(s)], ref_names);
    write_stdout(link_stage(link_counts, tables.site_pileups, run.output));
    flush_output(run.output);
    tables.reads_by_sample.clear();
    for (size_t s = 0; s < n; ++s) {
        tables.site_pileups[s].clear();
        tables.pair_counts[s].clear();
    }
}

}  // namespace

void walk_site_pairs(run_start& run) {
    const site_list& sites = run.sites;
    const size_t n = static_cast<size_t>(run.bam_count);
    ref_name_map ref_names;
    for (size_t c = 0; c < sites.chromosome_names.size(); ++c)
        ref_names[run.reference_ids[c]] = sites.chromosome_names[c];

    chromosome_tables tables;
    tables.site_pileups.resize(n);
    tables.pair_counts.resize(n);
    const int64_t count = site_count(sites);
    const int64_t chromosome_count = static_cast<int64_t>(sites.chromosome_names.size());
    int64_t current = 0;
    unsigned pool_turn = 0;
    progress_line progress = start_progress("sites");
    for (int64_t chromosome = 0; chromosome < chromosome_count; ++chromosome) {
        while (current < count) {
            if (site_chromosome(sites, current) != site_chromosome(sites, current + 1)) {
                ++current;
                break;
            }
            const int32_t ref_id = site_reference_id(run, current);
            const int32_t first = site_position(sites, current);
            const int32_t second = site_position(sites, current + 1);
            const int32_t distance = wrap32(static_cast<int64_t>(second) - first);
            if (distance < run.max_distance) {
                const std::string key = pair_key(site_chromosome(sites, current), first, second);
                reader_pool& pool = run.pools[pool_turn];
                pool_turn = (pool_turn + 1) % 4;
                for (size_t s = 0; s < n; ++s)
                    tables.pair_counts[s][key] = collect_haplotype(
                        *pool[s], ref_id, first, second, run.max_distance, static_cast<int32_t>(s),
                        tables.reads_by_sample, tables.site_pileups[s], ref_names);
            }
            ++current;
            show_progress(progress, site_chromosome(sites, current - 1), current, count);
        }
        end_chromosome(run, tables, ref_names);
    }
    clear_progress(progress);
}

int64_t first_unwalked_site(const site_list& sites) {
    // The walk takes as many chromosome runs as there are distinct names.
    int64_t runs = 0;
    const int64_t names = static_cast<int64_t>(sites.chromosome_names.size());
    for (int64_t i = 0; i < site_count(sites); ++i)
        if (i == 0 || sites.chromosome_ids[static_cast<size_t>(i)] !=
                          sites.chromosome_ids[static_cast<size_t>(i - 1)])
            if (runs++ == names) return i;
    return -1;
}

void warn_about_unwalked_sites(const site_list& sites) {
    const int64_t first = first_unwalked_site(sites);
    if (first < 0) return;
    const std::string line = std::to_string(sites.line_numbers[static_cast<size_t>(first)]);
    print_error_line("Warning: chromosome " + site_chromosome(sites, first) + " returns at line " +
                     line + " after another chromosome; sites from line " + line +
                     " on are not examined.");
}
