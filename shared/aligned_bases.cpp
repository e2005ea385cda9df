/*
 * Reads the character an alignment shows at a site; with position 99, site 103 gives index 3, the
 * fourth character.
 */
#include "aligned_bases.h"

namespace phasing {

char base_at_site(const std::string& aligned_bases, int32_t position, int32_t site) {
    const int64_t index = static_cast<int64_t>(site) - position - 1;
    if (index < 0 || index >= static_cast<int64_t>(aligned_bases.size())) return '\0';
    return aligned_bases[static_cast<size_t>(index)];
}

bool is_base(char c) { return c == 'A' || c == 'C' || c == 'G' || c == 'T'; }

}  // namespace phasing
