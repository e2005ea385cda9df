// Decoding of BAM records from a BGZF stream: the few fields the region
// logic needs first, the alignment itself only when a query keeps it.
#pragma once
#include <api/BamAlignment.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bgzf_stream.h"

struct bam_record {
    std::vector<char> bytes;  // the record after its length field
    int32_t ref_id = -1;
    int32_t position = -1;
    int32_t end_position = -1;  // position plus the reference bases of the CIGAR
};

// Reads past the header; returns the number of reference sequences.
int32_t skip_bam_header(bgzf_stream& stream);

// The next record; false at the end of the file. Throws
// fatal_error("Could not read input BAM file.") on a malformed record.
bool read_bam_record(bgzf_stream& stream, bam_record& record);

// The alignment as the library builds it: name, flags, CIGAR and aligned
// bases (sequence with gaps for deletions, padding and skipped bases).
BamTools::BamAlignment build_alignment(const bam_record& record);
