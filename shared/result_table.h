// The table of results (--table FILE): a header line, then one tab-separated
// row per output line, in the same order, naming the samples, the site and
// the change of each accepted difference.
#pragma once
#include <string>
#include <vector>

#include "output_file.h"
#include "tally_stages.h"

namespace phasing {

struct result_table {
    bool open = false;
    output_file file;
    std::vector<std::string> chromosome_names;  // to read the positions off keys
};

// The header line: key, stage, from_sample, to_sample, from_haplotype,
// to_haplotype, site, change, then one column per sample name.
std::string table_header(const std::vector<std::string>& sample_names);

// The positions of a key (chromosome, then ":position" per site), as text;
// the chromosome is the longest of `chromosome_names` that fits.
std::vector<std::string> key_positions(const std::string& key,
                                       const std::vector<std::string>& chromosome_names);

// The row of an accepted key of stage `stage`, with its newline; `phased`
// holds the key's tallies.
std::string table_row(const std::string& stage, const std::string& key, const phase_result& result,
                      const sample_tables& phased, const std::vector<std::string>& sample_names,
                      const std::vector<std::string>& chromosome_names);

// Creates the file and writes the header; an empty `path` (no --table)
// leaves the table closed, and the other functions then do nothing. Throws fatal_error("Output file
// would overwrite input file PATH.") when `path` is one of `inputs`,
// fatal_error("Table file would overwrite output file PATH.") when it is
// where one of the open `outputs` goes (the .gen file, a part's .part
// file), and fatal_error("Could not open table file.").
void open_result_table(result_table& table, const std::string& path,
                       const std::vector<std::string>& sample_names,
                       const std::vector<std::string>& chromosome_names,
                       const std::vector<input_path>& inputs, const std::vector<const output_file*>& outputs);

// The rows of a stage's accepted keys; nothing when the table is not open.
// Throws fatal_error("Could not write table file.").
void write_table_rows(result_table& table, const std::string& stage, const stage_record& record,
                      const std::vector<std::string>& sample_names);

// Flushes the file to the disk and closes it, then puts it in its place;
// each does nothing when the table is not open. Throws fatal_error("Could
// not write table file.").
void finish_result_table(result_table& table);
void place_result_table(result_table& table);
// Both, for a table on its own.
void close_result_table(result_table& table);

}  // namespace phasing
