/*
 * Walks the sites in file order as runs of one chromosome, using the chromosomes' header numbers.
 * Inside a run each position is compared with the one just before it; at the start of a run the
 * chromosome is compared with the highest header number met so far. Each chromosome has one flag
 * per warning, so a repeat prints nothing.
 */
#include "site_order.h"

#include <algorithm>
#include <string>

#include "fatal_error.h"

namespace phasing {

void warn_about_site_order(const site_list& sites, const std::vector<int32_t>& reference_ids,
                           int64_t examined_end, const run_part& part) {
    const size_t names = sites.chromosome_names.size();
    std::vector<bool> warned_order(names, false);
    std::vector<bool> warned_descent(names, false);
    int32_t highest_id = -1;  // the highest header number walked so far
    uint32_t highest = 0;     // its chromosome
    const size_t end = static_cast<size_t>(std::min(examined_end, site_count(sites)));
    for (size_t i = 0; i < end; ++i) {
        const uint32_t chromosome = sites.chromosome_ids[i];
        const int32_t id = reference_ids[chromosome];
        if (id == -1) continue;
        const std::string& name = sites.chromosome_names[chromosome];
        const std::string line = std::to_string(sites.line_numbers[i]);
        const bool run_goes_on = i > 0 && sites.chromosome_ids[i - 1] == chromosome;
        if (run_goes_on) {
            const int32_t before = sites.positions[i - 1];
            if (sites.positions[i] < before && !warned_descent[chromosome]) {
                // The flag is set before the part is asked, so the walk runs the same in every
                // part and only the printing differs.
                warned_descent[chromosome] = true;
                if (part.holds(chromosome))
                    print_error_line("Warning: chromosome " + name + " goes back from position " +
                                     std::to_string(before) + " to " +
                                     std::to_string(sites.positions[i]) + " at line " + line +
                                     "; reads may be missed.");
            }
            continue;
        }
        // With header numbers 0, 2, 1 the third run is warned about against 2, and the highest
        // stays 2 for the runs that follow.
        if (id < highest_id && !warned_order[chromosome]) {
            warned_order[chromosome] = true;
            if (part.holds(chromosome))
                print_error_line("Warning: chromosome " + name + " at line " + line +
                                 " follows chromosome " + sites.chromosome_names[highest] +
                                 " in the sites file but comes before it in the BAM header; reads "
                                 "may be missed.");
        }
        if (id > highest_id) {
            highest_id = id;
            highest = chromosome;
        }
    }
}

}  // namespace phasing
