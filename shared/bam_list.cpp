/*
 * Cuts the list at white space; leading, trailing and repeated separators add no empty paths, so a
 * blank list gives no paths.
 */
#include "bam_list.h"

#include "characters.h"

namespace phasing {

std::vector<std::string> split_bam_list(const std::string& bam_list) {
    std::vector<std::string> paths;
    size_t i = 0;
    while (i < bam_list.size()) {
        while (i < bam_list.size() && is_space(bam_list[i])) ++i;
        const size_t start = i;
        while (i < bam_list.size() && !is_space(bam_list[i])) ++i;
        if (i > start) paths.push_back(bam_list.substr(start, i - start));
    }
    return paths;
}

}  // namespace phasing
