// Character classes of the texts the programs read (arguments, sites
// files, the letters of reads), the same in every locale.
#pragma once

namespace phasing {

// White space as the "C" locale has it: blank, tab, newline, carriage
// return, vertical tab and form feed.
inline bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number 0-3 of the base A, C, G or T (their order as texts too); -1
// for any other letter.
inline int base_code(char c) {
    switch (c) {
        case 'A': return 0;
        case 'C': return 1;
        case 'G': return 2;
        case 'T': return 3;
        default: return -1;
    }
}

}  // namespace phasing
