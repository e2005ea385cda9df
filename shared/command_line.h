// The options that may stand before the positional arguments.
#pragma once
#include <string>
#include <vector>

struct command_line {
    unsigned threads = 1;
    std::vector<std::string> positional;
};

// Takes "--threads N", "-t N" or "--threads=N" from the front of the
// arguments (default: the processors available); the rest are positional.
// Throws fatal_error("Invalid number of threads.").
command_line parse_command_line(int argc, char** argv);
