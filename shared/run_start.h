// Start-up shared by both programs: arguments, output file, BAM list,
// sites file, sample files, site tables and the reference check.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "command_line.h"
#include "output_file.h"
#include "part_identity.h"
#include "run_parts.h"
#include "site_list.h"
#include "reads/sample_file.h"
#include "standard_output.h"

namespace phasing {

struct run_start {
    std::vector<std::string> arguments;  // the positional arguments, in order
    int32_t bam_count = 0;
    int32_t max_distance = 0;
    output_file output;
    std::vector<std::string> bam_paths;
    std::vector<sample_file_ptr> files;  // one per sample, open until its stream takes it
    site_list sites;
    // Reference identifier in the first BAM header of each chromosome name of
    // `sites` (by its place in `sites.chromosome_names`); -1 when absent.
    std::vector<int32_t> reference_ids;
    // The part of the run to compute (set before start_run by choose_part;
    // the whole run by default); start_run divides the sites.
    run_part part;
    // A part's PREFIX.part file and its line (see part_identity.h), written
    // with the output file; not opened for the whole run. The identity's
    // program is set by choose_part, the part and run by start_run, the
    // fingerprints of what the part wrote by finish_run.
    read_filter filter;
    output_file part_file;
    part_identity identity;
};

// The part the command line chooses, and what a part's PREFIX.part tells
// of the run.
void choose_part(run_start& run, const command_line& line, const std::string& program);

// Runs the start-up steps in order; throws fatal_error with the message of
// the first step that fails.
void start_run(run_start& run, const std::vector<std::string>& arguments, int argument_count);

// A further numeric argument (0-based place), read as the counts are.
int32_t extra_number_argument(const run_start& run, size_t place);

// Reference identifier of site `index`'s chromosome (-1 past the last site).
int32_t site_reference_id(const run_start& run, int64_t index);

// The sites file and the BAM files that will be read, then what reading
// them may read besides: index files beside them and the reference.
std::vector<input_path> input_paths(const run_start& run);

// What --version prints: the program and its version on the first line. The
// versions of libraries the programs read with belong on further lines here.
std::string version_text(const std::string& program);

// Runs `body` with the standard descriptors open, turning a fatal error into
// its lines (detail, then message) on standard error and status 1; returns
// the exit status.
int run_program(const std::function<void()>& body);

}  // namespace phasing
