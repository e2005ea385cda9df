// The parts of an open sample file, held in the library's own types. Only
// the reading layer includes this header.
#pragma once
#include <htslib/sam.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "aligned_read.h"
#include "chunked_reading.h"
#include "sample_file.h"

namespace phasing {

// The numbers of a header's references by name, shared by the files whose
// headers name the same references in the same order (a run's samples
// mostly do): a table of many references takes several times their names'
// size in each copy.
struct header_names {
    std::unordered_map<std::string, int32_t> ids;
    std::vector<const std::string*> in_order;  // the names, by number
};

struct sample_file {
    std::string path;  // as given on the command line
    htsFile* file = nullptr;
    htsThreadPool* pool = nullptr;  // inflating the file's blocks, when set
    sam_hdr_t* header = nullptr;
    // The header that names the references: `header`, or for a BAM file
    // opened once more, that of the first opening, which outlives it.
    const sam_hdr_t* names = nullptr;
    bam1_t* record = nullptr;  // the record read last: `owned`, or `view` of a chunk
    bam1_t* owned = nullptr;
    bam1_t view{};
    std::shared_ptr<aligned_read> built;  // the read of `record`, when already built
    chunked_reader_ptr chunks;  // while the file is read in chunks
    bool cram = false;
    bool end_marker = true;
    bool equals_bases = false;  // a first record gives a base as '='
    bool record_waiting = false;  // `record` was read at opening and not taken yet
    bool warned_unsorted = false;
    uint64_t first_record = 0;  // a BAM file's virtual offset past the header
    std::shared_ptr<const header_names> shared_names;
    int32_t references = 0;  // in the header
    std::string read_groups;  // the header's @RG lines
    std::string sort_order;
    ~sample_file();
};

// The next record into `file.record`: false at the end of the file. Throws
// fatal_error("Could not read input BAM file.") with the detail line.
bool read_record(sample_file& file);

// BGZF virtual offsets of a BAM file's records.
uint64_t tell_offset(sample_file& file);
bool seek_offset(sample_file& file, uint64_t offset);
// Back to `offset` after a failed read, the failure forgotten.
bool return_to(sample_file& file, uint64_t offset);

// CRAM: where the library stands in the file (past what it has decoded),
// and the same file opened anew, to be read from the container at `offset`,
// on the same thread pool and, with one, with the reference sequences
// already loaded for `file`; null when that fails.
uint64_t cram_read_position(sample_file& file);
sample_file_ptr reopen_cram_at(const sample_file& file, uint64_t offset);

// A BAM file opened once more to be read from its records on (placed at
// the first): neither its header is read nor its end looked at again, as
// `file`, the same file opened before, holds what they told. Throws as
// open_sample_file does.
sample_file_ptr reopen_bam(const sample_file& file);

// The path the library opens, and the size of that file.
std::string local_file_path(const sample_file& file);
uint64_t file_size(const sample_file& file);

// Lets the library's thread pool inflate the file's blocks ahead of reading.
void use_thread_pool(sample_file& file, htsThreadPool& pool);

// From here on a BAM file is read in chunks cut at `record_starts` (virtual
// offsets in ascending order), decoded ahead by `decoders`.
void read_in_chunks(sample_file& file, std::vector<uint64_t> record_starts,
                    const std::shared_ptr<chunk_decoders>& decoders, const chunk_plan& plan);

// The failure of a read of `file`, with the reason for the detail line.
[[noreturn]] void fail_reading(const sample_file& file, const std::string& reason);

}  // namespace phasing
