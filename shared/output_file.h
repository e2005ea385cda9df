// The ".gen" output file; every failure to write it is fatal.
#pragma once
#include <cstdio>
#include <string>

struct output_file {
    std::FILE* handle = nullptr;
    ~output_file();
};

// Creates (or empties) the file. Throws fatal_error("Could not open output file.").
void create_output_file(output_file& file, const std::string& path);
// Both throw fatal_error("Could not write output file.").
void write_output(output_file& file, const std::string& text);
void flush_output(output_file& file);
void close_output_file(output_file& file);

// Standard output, where the tally listing goes.
void write_stdout(const std::string& text);
