// Progress of a long run on standard error, redrawn in place; shown only
// when standard error is a terminal.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

namespace phasing {

struct progress_line {
    bool shown = false;  // standard error is a terminal
    bool drawn = false;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point last_draw;
    const char* unit = "sites";
};

progress_line start_progress(const char* unit);
// Redraws at most a few times a second.
void show_progress(progress_line& progress, const std::string& chromosome, int64_t done,
                   int64_t total);
// Erases the line, if one was drawn.
void clear_progress(progress_line& progress);

}  // namespace phasing
