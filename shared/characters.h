// Character classes of the texts the programs read (arguments, sites
// files), the same in every locale.
#pragma once

namespace phasing {

// White space as the "C" locale has it: blank, tab, newline, carriage
// return, vertical tab and form feed.
inline bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace phasing
