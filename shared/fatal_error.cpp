#include "fatal_error.h"

#include <cstdio>

std::string message::invalid_position(long long line_number) {
    return "Invalid position in sites file at line " + std::to_string(line_number) + ".";
}

void print_error_line(const std::string& line) {
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}
