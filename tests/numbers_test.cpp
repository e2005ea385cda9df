/*
 * Checks the conversions that bring text or wide integers into the signed 32-bit range:
 * command-line arguments, position fields and wrap32. The two parsers read a leading decimal
 * integer and refuse values out of range, but differ where no digit is found: an argument gives 0,
 * a position gives no value. wrap32 refuses nothing and reduces instead.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "numbers.h"

using namespace phasing;

namespace {

// Hands the field over as a begin and end pointer, so that cases can be plain strings.
std::optional<int32_t> position_of(const std::string& field) {
    return parse_position(field.data(), field.data() + field.size());
}

}  // namespace

// Command-line integers follow the C library's atoi inside the signed 32-bit
// range, and are refused outside it.
TEST(number_argument, matches_the_c_library_inside_the_range) {
    // The values sit around the 32-bit limits, around 4294967296, which plain truncation to 32
    // bits would turn into 0, and around the 64-bit limits.
    const char* const texts[] = {
        "0",          "42",         "  42",        "\t\n\v\f\r 7", "+5",
        "-7",         "12abc",      "abc",         "",             "-",
        "+",          " - 5",       "+-5",         "007",          "1e5",
        "0x10",       "2147483647", "2147483648",  "-2147483648",  "-2147483649",
        "4294967296", "4294967297", "99999999999", "9223372036854775807",
        "9223372036854775808",      "-9223372036854775809",       "123456789012345678901234567890",
        "-123456789012345678901234567890",
    };
    for (const char* text : texts) {
        // Where long has 64 bits, strtol clamps an overflowing text to LONG_MAX or LONG_MIN. Both
        // lie outside the 32-bit range, so such texts expect no value.
        const long value = std::strtol(text, nullptr, 10);
        const bool in_range = value >= INT32_MIN && value <= INT32_MAX;
        EXPECT_EQ(parse_number_argument(text),
                  in_range ? std::optional<int32_t>(static_cast<int32_t>(value)) : std::nullopt)
            << '"' << text << '"';
    }
}

// A numeric argument reads as atoi does inside the signed 32-bit range, and
// is refused outside it.
TEST(number_argument, atoi_inside_the_range_nothing_outside) {
    const struct {
        const char* text;
        std::optional<int32_t> value;
    } cases[] = {
        {"100", 100},
        {"  12xyz", 12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"-5", -5},
        {"+2", 2},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_number_argument(c.text), c.value) << c.text;
}

// Text after the digits is ignored, so 0x10 reads as 0, while "- 5" has no digit right after its
// sign and gives no value.
TEST(position_field, leading_decimal_integer) {
    const struct {
        const char* field;
        std::optional<int32_t> value;
    } cases[] = {
        {"1500", 1500},
        {"1500abc", 1500},
        {"1500\r", 1500},
        {" 42", 42},
        {"\v\f 42", 42},
        {"-7", -7},
        {"+3", 3},
        {"0x10", 0},
        {"0", 0},
        {"00012", 12},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"184467440737095516160", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"abc", std::nullopt},
        {"-", std::nullopt},
        {"- 5", std::nullopt},
        {"\r", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(position_of(c.field), c.value) << '"' << c.field << '"';
}

// The end pointer bounds the scan: with text + 2 the digits 3 and 4 are left unread, and an empty
// range gives no value.
TEST(position_field, stops_at_the_end_of_the_field) {
    const char text[] = "1234";
    EXPECT_EQ(parse_position(text, text + 2), 12);
    EXPECT_EQ(parse_position(text, text), std::nullopt);
}

TEST(wrap32, two_complement_reduction) {
    // The sum is taken in 64 bits because it would overflow an int. 2147483648 less 2^32 is
    // -2147483648, written as -2147483647 - 1 since 2147483648 does not fit an int.
    EXPECT_EQ(wrap32(int64_t{2147483647} + 1), -2147483647 - 1);
    EXPECT_EQ(wrap32(int64_t{-2147483648} - 1), 2147483647);
    EXPECT_EQ(wrap32(-5), -5);
}
