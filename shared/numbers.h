// Integer conversions with the wrap-around of 32-bit arithmetic made explicit.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace phasing {

// Reduces a wide value to 32 bits as two's complement arithmetic does.
inline int32_t wrap32(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

// The leading base-10 integer of a sites-file field (white space, sign, digits);
// nothing when there are no digits or the value leaves the signed 32-bit range.
std::optional<int32_t> parse_position(const char* begin, const char* end);

// A numeric command-line argument: atoi rules (no digits gives 0), but a
// value outside the signed 32-bit range gives nothing.
std::optional<int32_t> parse_number_argument(const std::string& text);

}  // namespace phasing
