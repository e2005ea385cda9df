// The names of the reads that left the current chromosome, kept as short
// fingerprints of their hashes: the hash's top bits choose one of many
// small sorted arrays, and the array holds the next 32 bits: about 4 bytes
// per name, where a table of whole hashes took about 14. Two names may
// share a fingerprint, so a name found here has only perhaps left; the
// caller settles that by reading the chromosome again.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace linkphase {

struct left_names {
    std::vector<std::vector<uint32_t>> parts;  // empty until the first name
    size_t count = 0;                          // distinct fingerprints
};

// Whether a name with this hash may have left.
bool may_have_left(const left_names& names, uint64_t hash);
// Remembers the name with this hash.
void add_left_name(left_names& names, uint64_t hash);

}  // namespace linkphase
