// What an alignment shows at a site, read off its aligned bases.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <string>

#include "numbers.h"

namespace phasing {

// The character that `aligned_bases`, starting at 0-based `position`, shows
// at 1-based `site` (index site - position - 1); '\0' when the index lies
// outside the text. Inline: on dense sites every read is looked up at both
// sites of every pair it is recorded at, and the call cost as much as the
// lookup.
inline char base_at_site(const std::string& aligned_bases, int32_t position, int32_t site) {
    const int64_t index = static_cast<int64_t>(site) - position - 1;
    if (index < 0 || index >= static_cast<int64_t>(aligned_bases.size())) return '\0';
    return aligned_bases[static_cast<size_t>(index)];
}

inline bool is_base(char c) { return c == 'A' || c == 'C' || c == 'G' || c == 'T'; }

// |site - position| in 32-bit signed arithmetic, wrapping as it does: how far
// an alignment at 0-based `position` starts from a 1-based `site`.
inline int32_t start_distance(int32_t site, int32_t position) {
    return wrap32(std::llabs(static_cast<int64_t>(wrap32(static_cast<int64_t>(site) - position))));
}

}  // namespace phasing
