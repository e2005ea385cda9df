// What an alignment shows at a site, read off its aligned bases.
#pragma once
#include <cstdint>
#include <string>

namespace phasing {

// The character that `aligned_bases`, starting at 0-based `position`, shows
// at 1-based `site` (index site - position - 1); '\0' when the index lies
// outside the text.
char base_at_site(const std::string& aligned_bases, int32_t position, int32_t site);

bool is_base(char c);  // one of A, C, G, T

}  // namespace phasing
