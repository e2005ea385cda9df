// Warnings about site orders that make the forward-only BAM reading miss
// reads: a chromosome listed after one that comes later in the BAM header,
// and a position below the one before it in a chromosome's run.
#pragma once
#include <cstdint>
#include <vector>

#include "run_parts.h"
#include "site_list.h"

namespace phasing {

// Looks at the sites before `examined_end` whose chromosome is in the BAM
// header (`reference_ids`, by chromosome as in run_start) and prints each
// warning once per chromosome, at the first site line where it applies, in
// file order; in a part of a run, those of the part's chromosomes.
void warn_about_site_order(const site_list& sites, const std::vector<int32_t>& reference_ids,
                           int64_t examined_end, const run_part& part = run_part());

}  // namespace phasing
