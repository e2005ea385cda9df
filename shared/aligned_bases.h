// What an alignment shows at a site, read off its aligned bases.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <string>

#include "numbers.h"

namespace phasing {

// The character that `aligned_bases`, starting at 0-based `position`, shows
// at 1-based `site` (index site - position - 1); '\0' when the index lies
// outside the text.
char base_at_site(const std::string& aligned_bases, int32_t position, int32_t site);

bool is_base(char c);  // one of A, C, G, T

// |site - position| in 32-bit signed arithmetic, wrapping as it does: how far
// an alignment at 0-based `position` starts from a 1-based `site`.
inline int32_t start_distance(int32_t site, int32_t position) {
    return wrap32(std::llabs(static_cast<int64_t>(wrap32(static_cast<int64_t>(site) - position))));
}

}  // namespace phasing
