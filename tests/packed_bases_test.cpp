#include "reads/packed_bases.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using phasing::unpack_bases;

// Every start (even and odd) and every length up to several steps of the
// fast path, each from a buffer that ends with the byte of the last base,
// so that reading past it is caught by the address checks.
TEST(packed_bases, match_the_letters_one_by_one_at_every_start_and_length) {
    const char letters[] = "=ACMGRSVTWYHKDBN";
    std::mt19937 random(7);
    for (int64_t first = 0; first < 4; ++first) {
        for (size_t count = 0; count <= 70; ++count) {
            const size_t bytes = static_cast<size_t>((first + static_cast<int64_t>(count) + 1) / 2);
            std::vector<uint8_t> packed(bytes);
            for (auto& byte : packed) byte = static_cast<uint8_t>(random());
            std::string expected;
            for (size_t i = 0; i < count; ++i) {
                const int64_t k = first + static_cast<int64_t>(i);
                const uint8_t byte = packed[static_cast<size_t>(k >> 1)];
                expected += letters[(k & 1) ? (byte & 0xf) : (byte >> 4)];
            }
            std::string out(count, '?');
            unpack_bases(packed.data(), first, count, out.data());
            EXPECT_EQ(out, expected) << "first " << first << ", count " << count;
        }
    }
}

}  // namespace
