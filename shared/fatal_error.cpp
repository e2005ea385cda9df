#include "fatal_error.h"

#include <unistd.h>

#include <cstdio>

std::string message::invalid_position(long long line_number) {
    return "Invalid position in sites file at line " + std::to_string(line_number) + ".";
}

std::string message::invalid_character(long long line_number) {
    return "Invalid character in sites file at line " + std::to_string(line_number) + ".";
}

std::string message::number_out_of_range(const std::string& text) {
    return "Number out of range: " + text + ".";
}

void print_error_line(const std::string& line) {
    // On a terminal, first erase a progress line that may stand there.
    if (isatty(STDERR_FILENO) == 1) std::fputs("\r\033[K", stderr);
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}
