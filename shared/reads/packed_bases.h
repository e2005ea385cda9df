// The bases of a record's packed sequence (two to a byte, high half first)
// as letters.
#pragma once
#include <cstddef>
#include <cstdint>

namespace phasing {

// Writes the `count` bases from base `first` of `packed` to `out` as the
// letters of "=ACMGRSVTWYHKDBN". Reads no byte of `packed` past the one
// holding the last of them.
void unpack_bases(const uint8_t* packed, int64_t first, size_t count, char* out);

}  // namespace phasing
