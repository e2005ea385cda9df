// The command line: options, which may stand before, between or after the
// positional arguments, and the positional arguments in order. "--" ends the
// options; an argument "-" or one that starts with "-" and a digit (a
// negative number) is positional.
#pragma once
#include <string>
#include <vector>

#include "read_filter.h"
#include "run_parts.h"

namespace phasing {

struct command_line {
    unsigned threads = 1;       // --threads N, -t N (default: the processors available)
    std::string table_path;     // --table FILE; empty for none
    bool summary = false;       // --summary
    read_filter filter;         // --min-mapq Q, --exclude-flags FLAGS
    std::string reference;      // --reference FILE, -T FILE; read by nothing yet
    bool help = false;          // --help, -h
    bool version = false;       // --version
    part_choice part;           // --part K/M; count 0: the whole run
    bool gather = false;        // --gather: join parts instead of running
    std::vector<std::string> positional;
};

// Options with a value take it as the next argument, after "=" (long form)
// or right after the letter (short form: "-t2"). Throws fatal_error with
// "Unknown option: OPTION." and a line naming `program --help`, or with the
// message of a value that does not do.
command_line parse_command_line(int argc, char** argv, const std::string& program);

// A whole decimal number from 0 to `largest`, or a "0x" hex one when
// `hex` is allowed; -1 for any other text.
long long option_number(const std::string& text, long long largest, bool hex);

// The options part of both programs' usage texts, down to its last line;
// `gather_order` says how --gather joins the parts.
std::string options_usage(const std::string& gather_order);

// Prints the usage text (--help) or the version text (--version) when the
// command line asks for either; returns whether it did.
bool print_requested_info(const command_line& line, const std::string& usage,
                          const std::string& version);

}  // namespace phasing
