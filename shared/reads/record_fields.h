// What the region logic and the counting take from a library record.
#pragma once
#include <htslib/sam.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "aligned_read.h"
#include "record_place.h"
#include "record_words.h"

namespace phasing {

// A record's position (0-based) as the programs keep positions: past
// 2^31 - 1, on a chromosome that long, it is taken as 2^31 - 1, beyond
// every site.
int32_t within_positions(int64_t position);

// False when the CIGAR holds an unknown operation. A start or end past
// 2^31 - 1 is taken as 2^31 - 1.
bool place_of(const bam1_t& record, record_place& place);

// Whether the CIGAR takes as many bases as the sequence holds, as the read
// built from the record needs (a record without a sequence or CIGAR passes).
bool lengths_agree(const bam1_t& record);

// The read as the counting sees it; false when the lengths do not agree.
// `header` (the file's, or null) names the record's reference, against
// which the record's SA tag is read when other alignments are looked for.
bool build_read(const bam1_t& record, const record_place& place, const sam_hdr_t* header,
                aligned_read& read);
// Whether build_read fills in the name's hash (set before reading starts).
void hash_read_names(bool on);
// Whether build_read fills in where the read's other alignments lie, and
// keep_record keeps the SA and MC tags for it (set before reading starts;
// CRAM records are then decoded with their tags).
void find_other_alignments(bool on);
bool finds_other_alignments();

// The largest position (0-based) of the alignments an SA tag's text lists
// ("RNAME,POS,STRAND,CIGAR,MAPQ,NM;" per alignment) on `reference`; -1 when
// it lists none there. An entry that does not read as one is passed over.
int32_t last_other_alignment(std::string_view text, std::string_view reference);
// Whether a CIGAR's text (as an MC tag gives the mate's) begins or ends with
// a clip of at least `other_alignment_clip` bases, which another alignment
// of those bases may take up; a text that does not read as a CIGAR need not.
constexpr size_t other_alignment_clip = 20;
bool clipped_for_other_alignments(std::string_view cigar);

// A compact copy of a record: its fields, the length of its data kept, then
// that data up to the end of the sequence (name, CIGAR, bases; not the
// qualities and tags, unless other alignments are looked for and it has an
// SA tag or an MC tag that clips the mate so: then the qualities and those
// tags alone follow), in 8-byte words at
// the end of `bytes`. Returns where it starts there.
size_t keep_record(const bam1_t& record, record_words& bytes);
// The words a kept record, as kept_record gives it, takes up to the next one.
size_t kept_record_words(const bam1_t& kept);
// The kept record at `offset` of `bytes`, as a library record to read; its
// data stays in `bytes`.
bam1_t kept_record(record_words& bytes, size_t offset);

}  // namespace phasing
