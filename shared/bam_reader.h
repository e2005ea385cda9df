// The library's BAM readers, prepared with Open alone: they check that every
// file opens, and answer header questions. The alignments themselves come
// from the shared streams, which give each pool what such a reader would.
#pragma once
#include <api/BamAlignment.h>
#include <api/BamReader.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct bam_reader {
    BamTools::BamReader reader;
};

// The path a reader opens: "-", "stdin" and "stdout" name files in the
// current folder.
std::string local_bam_path(const std::string& path);

// False when the library cannot open the file.
bool open_bam_reader(bam_reader& bam, const std::string& path);

// Four pools of one reader per sample; pool p, reader s reads path s.
using reader_pool = std::vector<std::unique_ptr<bam_reader>>;
using reader_pools = std::array<reader_pool, 4>;

// Opens the readers pool by pool, sample by sample. Throws
// fatal_error("Could not open input BAM file.") at the first failure, after
// closing what was opened.
reader_pools open_reader_pools(const std::vector<std::string>& paths, size_t bam_count);

// Closes reader s of pools 0 to 3, for each sample in order.
void close_reader_pools(reader_pools& pools);

// Reference identifier of each chromosome name of a reader's header, as the
// library's lookup gives it (the first of repeated names).
std::unordered_map<std::string, int32_t> reference_ids(bam_reader& bam);

// The identifier of `name` in such a table; -1 when the header lacks it.
int32_t reference_id(const std::unordered_map<std::string, int32_t>& ids, const std::string& name);

// Whether the file ends with the empty block that marks a complete BAM file.
bool has_end_of_file_marker(const std::string& path);

// The SO value of the header's @HD line; empty when none is declared.
std::string declared_sort_order(bam_reader& bam);
