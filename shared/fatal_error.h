// Fatal conditions: each carries the one message line the user sees.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace phasing {

struct fatal_error : std::runtime_error {
    using std::runtime_error::runtime_error;
    fatal_error(const std::string& message, std::string detail_line)
        : std::runtime_error(message), detail(std::move(detail_line)) {}
    std::string detail;  // a line printed right before the message; may be empty
};

// `message` with the detail line "PATH: REASON", the reason being the
// system's text for `error_number`.
fatal_error error_with_reason(const std::string& message, const std::string& path, int error_number);

namespace message {
inline const char* const wrong_arguments = "Wrong number of arguments.";
inline const char* const open_bam = "Could not open input BAM file.";
inline const char* const read_bam = "Could not read input BAM file.";
inline const char* const open_sites = "Could not open sites file.";
inline const char* const read_sites = "Could not read sites file.";
inline const char* const open_output = "Could not open output file.";
inline const char* const write_output = "Could not write output file.";
inline const char* const write_stdout = "Could not write standard output.";
inline const char* const write_stderr = "Could not write standard error.";
inline const char* const wrong_bam_count = "Wrong number of BAM files.";
inline const char* const invalid_threads = "Invalid number of threads.";
inline const char* const invalid_part = "Invalid part: give --part K/M with 1 <= K <= M <= 100000.";
inline const char* const read_part = "Could not read part file.";
inline const char* const different_references = "BAM files do not share the same reference sequences.";
inline const char* const open_table = "Could not open table file.";
inline const char* const write_table = "Could not write table file.";
inline const char* const invalid_min_mapq = "Invalid minimum mapping quality.";
inline const char* const invalid_flags = "Invalid flags.";
inline const char* const no_table_file = "Option --table needs a file name.";
inline const char* const no_reference_file = "Option --reference needs a file name.";
std::string unknown_option(const std::string& option, const std::string& program);
std::string invalid_position(long long line_number);
std::string invalid_character(long long line_number);
std::string number_out_of_range(const std::string& text);
std::string overwrite_input(const std::string& path);
std::string table_is_output(const std::string& path);
std::string part_files_differ(const std::string& prefix);
std::string parts_overlap(const std::string& key);
// "Options OPTION and --gather do not go together."
std::string not_with_gather(const std::string& option);
// Gathering: the parts' .part files do not make one whole run.
std::string part_of_other_program(const std::string& prefix, const std::string& program);
std::string part_of_other_run(const std::string& prefix, const std::string& first);
std::string part_given_twice(uint32_t number, uint32_t count, const std::string& first,
                             const std::string& again);
std::string part_missing(uint32_t number, uint32_t count);
std::string part_files_not_written(const std::string& prefix);
// A thread could not be started, for the system's `reason`.
std::string start_threads(const std::string& reason);
// The reads of a query at `site` on `ref_id` were asked for, but the stream's
// next query is at `next_site` on `next_ref_id` (-1: none is left).
std::string query_mismatch(int32_t ref_id, int32_t site, int32_t next_ref_id, int32_t next_site);
}  // namespace message

// Writes a line to standard error and flushes it.
void print_error_line(const std::string& line);

}  // namespace phasing
