/*
 * Keeps one status line on standard error current by overwriting it. start_progress records the
 * start time and whether standard error is a terminal; the other two functions work from that
 * state, so nothing is written when the output goes to a file.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace phasing {

progress_line start_progress(const char* unit) {
    progress_line progress;
    progress.shown = isatty(STDERR_FILENO) == 1;
    progress.start = progress.last_draw = std::chrono::steady_clock::now();
    progress.unit = unit;
    return progress;
}

void show_progress(progress_line& progress, const std::string& chromosome, int64_t done,
                   int64_t total) {
    if (!progress.shown) return;
    const auto now = std::chrono::steady_clock::now();
    // The first call draws at once; after that, a call 100 ms after the last drawing returns
    // without writing.
    if (progress.drawn && now - progress.last_draw < std::chrono::milliseconds(250)) return;
    progress.last_draw = now;
    progress.drawn = true;
    const double seconds = std::chrono::duration<double>(now - progress.start).count();
    // The return and erase codes clear a longer earlier text, and with no newline the next drawing
    // lands on the same line.
    std::fprintf(stderr, "\r\033[K%s: %lld of %lld %s, %.0f s", chromosome.c_str(),
                 static_cast<long long>(done), static_cast<long long>(total), progress.unit,
                 seconds);
    std::fflush(stderr);
}

void clear_progress(progress_line& progress) {
    if (!progress.drawn) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    progress.drawn = false;
}

}  // namespace phasing
