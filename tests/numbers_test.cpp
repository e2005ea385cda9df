#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "numbers.h"

namespace {

std::optional<int32_t> position_of(const std::string& field) {
    return parse_position(field.data(), field.data() + field.size());
}

}  // namespace

// Command-line integers follow the C library's atoi on this platform: the
// value strtol gives (clamped to 64 bits), cut to 32 bits.
TEST(atoi_rules, matches_the_c_library) {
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
        const int32_t expected = static_cast<int32_t>(std::strtol(text, nullptr, 10));
        EXPECT_EQ(parse_atoi(text), expected) << '"' << text << '"';
    }
}

TEST(atoi_rules, wraps_and_clamps_at_the_limits) {
    EXPECT_EQ(parse_atoi("2147483648"), -2147483647 - 1);
    EXPECT_EQ(parse_atoi("4294967297"), 1);
    EXPECT_EQ(parse_atoi("9223372036854775808"), -1);   // clamped to the 64-bit maximum
    EXPECT_EQ(parse_atoi("-9223372036854775809"), 0);   // clamped to the 64-bit minimum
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

TEST(position_field, stops_at_the_end_of_the_field) {
    const char text[] = "1234";
    EXPECT_EQ(parse_position(text, text + 2), 12);
    EXPECT_EQ(parse_position(text, text), std::nullopt);
}

TEST(wrap32, two_complement_reduction) {
    EXPECT_EQ(wrap32(int64_t{2147483647} + 1), -2147483647 - 1);
    EXPECT_EQ(wrap32(int64_t{-2147483648} - 1), 2147483647);
    EXPECT_EQ(wrap32(-5), -5);
}
