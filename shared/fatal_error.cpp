/*
 * Builds the wording of fatal errors and prints single lines to standard error. The message
 * functions only return text and leave throwing to the caller, who puts it into a fatal_error
 * directly or through error_with_reason, which adds a detail line made from an errno value.
 * print_error_line is the one function here that does output.
 */
#include "fatal_error.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace phasing {

// The text holds a line feed, so the error and the hint at --help show as two lines of one
// message.
std::string message::unknown_option(const std::string& option, const std::string& program) {
    return "Unknown option: " + option + ".\nTry '" + program + " --help'.";
}

std::string message::invalid_position(long long line_number) {
    return "Invalid position in sites file at line " + std::to_string(line_number) + ".";
}

std::string message::invalid_character(long long line_number) {
    return "Invalid character in sites file at line " + std::to_string(line_number) + ".";
}

std::string message::number_out_of_range(const std::string& text) {
    return "Number out of range: " + text + ".";
}

std::string message::overwrite_input(const std::string& path) {
    return "Output file would overwrite input file " + path + ".";
}

std::string message::table_is_output(const std::string& path) {
    return "Table file would overwrite output file " + path + ".";
}

// A next_ref_id of -1 decides the second half, and next_site is then ignored: (0, 100, -1, 0)
// gives "the reads at reference 0, site 100 were asked for, but no planned query is left".
std::string message::query_mismatch(int32_t ref_id, int32_t site, int32_t next_ref_id,
                                    int32_t next_site) {
    const auto place = [](int32_t ref, int32_t at) {
        return "reference " + std::to_string(ref) + ", site " + std::to_string(at);
    };
    return "Internal error: the reads at " + place(ref_id, site) + " were asked for, but " +
           (next_ref_id == -1 ? std::string("no planned query is left")
                              : "the planned query is at " + place(next_ref_id, next_site)) +
           ".";
}

// The error number is passed by value, so callers must take it from errno before another call can
// change it.
fatal_error error_with_reason(const std::string& message, const std::string& path, int error_number) {
    // Zero means that no system reason is known. Without this case strerror would add a detail
    // line that speaks of no error.
    if (error_number == 0) return fatal_error(message);
    return fatal_error(message, path + ": " + std::strerror(error_number));
}

std::string message::part_files_differ(const std::string& prefix) {
    return "Part " + prefix + ": its .gen and .listing files do not hold the same number of lines.";
}

std::string message::parts_overlap(const std::string& key) {
    return "Parts overlap: key " + key + " stands in more than one part.";
}

std::string message::not_with_gather(const std::string& option) {
    return "Options " + option + " and --gather do not go together.";
}

std::string message::part_of_other_program(const std::string& prefix, const std::string& program) {
    return "Part " + prefix + " is not a " + program + " part.";
}

std::string message::part_of_other_run(const std::string& prefix, const std::string& first) {
    return "Part " + prefix + " is not of the run of part " + first +
           " (another sites file, other arguments or another number of parts).";
}

namespace {
// Gives "Part 3/8" for (3, 8), so that the messages about repeated and missing parts name a part
// alike.
std::string part_number(uint32_t number, uint32_t count) {
    return "Part " + std::to_string(number) + "/" + std::to_string(count);
}
}  // namespace

std::string message::part_given_twice(uint32_t number, uint32_t count, const std::string& first,
                                      const std::string& again) {
    return part_number(number, count) + " is given twice: " + first + " and " + again + ".";
}

std::string message::part_files_not_written(const std::string& prefix) {
    return "Part " + prefix +
           ": its .gen or .listing file is not what the part wrote (another run's, cut short or emptied).";
}

std::string message::part_missing(uint32_t number, uint32_t count) {
    return part_number(number, count) + " is missing.";
}

std::string message::start_threads(const std::string& reason) {
    return "Could not start threads (" + reason + ").";
}

// `line` comes without its line feed, which is added here. Output to a file or a pipe gets no
// control bytes.
void print_error_line(const std::string& line) {
    // On a terminal, first erase a progress line that may stand there. One
    // write for the whole line: the threads that read the samples warn too.
    const std::string text = (isatty(STDERR_FILENO) == 1 ? "\r\033[K" : "") + line + "\n";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace phasing
