// A sample's alignment file (BAM or CRAM), opened and checked once at
// start-up and kept open, as the one file of the sample, until its reads
// have been taken.
#pragma once
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "input_path.h"

namespace phasing {

struct sample_file;  // the open file; its parts are the reading layer's own

struct sample_file_closer {
    void operator()(sample_file* file) const;
};
using sample_file_ptr = std::unique_ptr<sample_file, sample_file_closer>;

// How files are opened for the run: the FASTA reference of CRAM files, when
// given (empty: what the library finds through REF_PATH, REF_CACHE and the
// header's UR field, never through the network).
// With `name_hashes`, every read comes with the hash of its name, worked out
// where the read is built (for a program that looks reads up by name); with
// `other_alignments`, with where its other alignments lie on its chromosome
// (for a program that keeps reads until no more of them can come).
struct reading_setup {
    std::string reference;
    bool name_hashes = true;
    bool other_alignments = false;
};
void set_up_reading(const reading_setup& setup);

// Opens `path` (as given on the command line) and reads its header. Throws
// fatal_error("Could not open input BAM file.") with the detail line
// "PATH: REASON".
sample_file_ptr open_sample_file(const std::string& path);

// Before `path` is opened once more, to be read again from its start:
// throws fatal_error("Could not read input BAM file.") with the detail line
// "PATH: cannot be read again (not a regular file, such as a pipe)" when it
// is not a regular file. A pipe's data would be gone, and opening a named
// pipe again would wait for a writer for ever.
void check_readable_again(const std::string& path);

// The path as given on the command line.
const std::string& file_path(const sample_file& file);

// The path opened for one given on the command line: "-", "stdin" and
// "stdout" name files in the current folder, never the standard streams.
std::string opened_path(const std::string& path);

// Files that reading may read besides the sample files, each as given and
// as opened, whether they are there or not: the index files that may lie
// beside the file at `path` (as given), as a BAM or a CRAM file; and the
// reference given for CRAM files, with its .fai and .gzi.
std::vector<input_path> index_files_beside(const std::string& path);
std::vector<input_path> given_reference_files();

// The version of the library that reads the files, e.g. "htslib 1.16".
std::string reading_library_version();

// The @RG lines of the file's header, each with its line feed.
const std::string& read_group_text(const sample_file& file);

// Reference identifier of each chromosome name of the header (the first of
// repeated names).
const std::unordered_map<std::string, int32_t>& reference_ids(const sample_file& file);

// The SO value of the header's @HD line; empty when none is declared.
std::string declared_sort_order(const sample_file& file);

// Prints "Warning: input BAM file PATH is not sorted by coordinate; reads
// may be missed.", the first time only.
void warn_unsorted(sample_file& file);

// Takes the file as warned about already: a second reading of a file whose
// first one has warned.
void mark_unsorted_warned(sample_file& file);

// Whether the file ends with the empty block that marks a complete file.
bool has_end_of_file_marker(const sample_file& file);

// Whether one of the first records of a BAM file (a regular file) gives a
// base as '=', the reference's base.
bool gives_equals_bases(const sample_file& file);

// The identifier of `name` in such a table; -1 when the header lacks it.
int32_t reference_id(const std::unordered_map<std::string, int32_t>& ids, const std::string& name);

}  // namespace phasing
