/*
 * Turns text into 32-bit integers through one shared reader that never overflows, leaving each
 * caller to decide what missing digits mean.
 */
#include "numbers.h"

#include <limits>

#include "characters.h"

namespace phasing {

namespace {

// Reads white space, sign and digits; `magnitude` saturates at `limit`.
// Returns false when no digit follows.
bool read_integer(const char*& p, const char* end, bool& negative, uint64_t& magnitude,
                  uint64_t limit) {
    while (p != end && is_space(*p)) ++p;
    negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end || !is_digit(*p)) return false;
    magnitude = 0;
    for (; p != end && is_digit(*p); ++p) {
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        // Once past the limit, further digits are skipped, not added. With limit 2147483648 and
        // 214748364 read so far, a digit 8 gives exactly the limit, while a 9 gives limit + 1.
        if (magnitude > limit) continue;
        magnitude = magnitude > (limit - digit) / 10 ? limit + 1 : magnitude * 10 + digit;
    }
    return true;
}

}  // namespace

std::optional<int32_t> parse_position(const char* begin, const char* end) {
    const char* p = begin;
    bool negative = false;
    uint64_t magnitude = 0;
    // One above the largest int32_t, because -2147483648 is valid while +2147483648 must still be
    // seen as too large.
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) + 1;
    if (!read_integer(p, end, negative, magnitude, limit)) return std::nullopt;
    const int64_t value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
        return std::nullopt;
    return static_cast<int32_t>(value);
}

std::optional<int32_t> parse_number_argument(const std::string& text) {
    const char* p = text.c_str();
    const char* end = p + text.size();
    bool negative = false;
    uint64_t magnitude = 0;
    // This first pass only asks whether there are digits, as parse_position returns nothing both
    // for no digits and for a value out of range.
    if (!read_integer(p, end, negative, magnitude, uint64_t{1} << 32)) return 0;
    return parse_position(text.c_str(), end);
}

}  // namespace phasing
