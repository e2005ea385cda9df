// The ".gen" output file. It is written into a temporary file in the same
// folder, which takes its place only when the run has succeeded; after an
// error or a termination signal the temporary file is gone and the file is
// as it was. A file that is not a regular file (a device such as /dev/null)
// is written directly.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "input_path.h"
#include "text_fingerprint.h"

namespace phasing {

struct output_file {
    std::FILE* handle = nullptr;
    std::string path;       // as given
    std::string target;     // the file replaced: `path`, or where its symbolic links lead
    std::string temporary;  // written until the end; empty when writing `target` directly
    text_fingerprint written;  // of the text written so far
    output_file() = default;
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    ~output_file();  // removes the temporary file if it is still there
};

// Throws fatal_error("Output file would overwrite input file PATH.") when the
// file at `path` exists and is one of `inputs` (the same device and inode).
void check_not_an_input(const std::string& path, const std::vector<input_path>& inputs);
// The same for the standard output, when it is a regular file.
void check_stdout_not_an_input(const std::vector<input_path>& inputs);

// Whether the two files, once in place, would be one: the same name in the
// same folder, symbolic links followed.
bool same_destination(const output_file& a, const output_file& b);

// Creates the temporary file, or opens a non-regular file for writing.
// Throws fatal_error("Could not open output file.").
void create_output_file(output_file& file, const std::string& path);
// All of these throw fatal_error("Could not write output file.").
void write_output(output_file& file, const std::string& text);
void flush_output(output_file& file);
// Flushes the file to the disk and closes it (nothing when it is closed).
void finish_output_file(output_file& file);
// Puts the finished temporary file in place of the target.
void place_output_file(output_file& file);
// Both, for a file on its own.
void close_output_file(output_file& file);

}  // namespace phasing
