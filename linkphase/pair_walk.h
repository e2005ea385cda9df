// The site-pair walk: chromosome run by chromosome run, every two
// neighbouring sites closer than the distance limit are collected with the
// reader pools in turn; each run ends with the pair and link stages.
#pragma once
#include <vector>

#include "result_table.h"
#include "run_start.h"
#include "run_summary.h"

namespace linkphase {

using namespace phasing;

struct site_pair {
    int64_t site_index = 0;  // of the first site
    int32_t first = 0;
    int32_t second = 0;
    int32_t ref_id = 0;
    uint8_t pool = 0;
    bool queried = false;  // is_queried(ref_id, first)
};

// The pair's key (chromosome:first position:second position).
std::string pair_key(const site_list& sites, const site_pair& pair);

// The accepted pairs of every walked chromosome run, in walk order, with the
// pool that serves each (the turn carries over chromosome ends).
std::vector<std::vector<site_pair>> plan_site_pairs(const run_start& run);

// Walks the run's part (the whole run by default) on `threads` threads; writes lines to the output file
// and the listings to stdout, identical for any number of threads, and the
// rows of the lines to the table when it is open. The summary's samples
// filter the reads and count what became of them; its "pairs" and "links"
// stages count the keys.
void walk_site_pairs(run_start& run, unsigned threads, run_summary& summary, result_table& table);

// Says on standard error that nothing is examined when the walk has no pair.
void warn_about_missing_pairs(const std::vector<std::vector<site_pair>>& plan, int32_t max_distance);

// The first site that the walk never reaches (a chromosome that comes back
// after another one), or -1.
int64_t first_unwalked_site(const site_list& sites);
// The number of sites the walk examines: those before the first unwalked one.
int64_t examined_site_count(const site_list& sites);
// Says on standard error where the walk stops short, if it does (in a part:
// when the part holds the first site not examined).
void warn_about_unwalked_sites(const run_start& run);

}  // namespace linkphase
