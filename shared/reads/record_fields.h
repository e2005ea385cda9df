// What the region logic and the counting take from a library record.
#pragma once
#include <htslib/sam.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "aligned_read.h"
#include "record_place.h"
#include "record_words.h"

namespace phasing {

// False when the CIGAR holds an unknown operation or ends past 2^31 - 1.
bool place_of(const bam1_t& record, record_place& place);

// Whether the CIGAR takes as many bases as the sequence holds, as the read
// built from the record needs (a record without a sequence or CIGAR passes).
bool lengths_agree(const bam1_t& record);

// The read as the counting sees it; false when the lengths do not agree.
bool build_read(const bam1_t& record, const record_place& place, aligned_read& read);
// Whether build_read fills in the name's hash (set before reading starts).
void hash_read_names(bool on);

// A compact copy of a record: its fields, then its data up to the end of the
// sequence (name, CIGAR, bases; not the qualities and tags), in 8-byte words
// at the end of `bytes`. Returns where it starts there.
size_t keep_record(const bam1_t& record, record_words& bytes);
// The words a kept record, as kept_record gives it, takes up to the next one.
size_t kept_record_words(const bam1_t& kept);
// The kept record at `offset` of `bytes`, as a library record to read; its
// data stays in `bytes`.
bam1_t kept_record(record_words& bytes, size_t offset);

}  // namespace phasing
