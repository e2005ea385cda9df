// Reads of one sample at one block: the alignments that a region query at
// the block's first site yields, kept per read key and handed to the tally.
#pragma once
#include <cstdint>
#include <vector>

#include "block_read_record.h"
#include "block_tally.h"
#include "haplotype_store.h"
#include "reads/query_stream.h"
#include "read_counts.h"
#include "tally.h"

namespace blockphase {

using namespace phasing;

// Room the retaining of a block's reads reuses from block to block.
struct retain_scratch {
    std::vector<uint32_t> table;                 // open addressing over the keys
    std::vector<const std::string*> key_texts;   // by retained record, its key
    std::vector<std::string> suffixed;           // Name + "_2" keys
};

// All the room one sample's blocks reuse, one after the other.
struct block_scratch {
    aligned_reads alignments;
    retain_scratch keys;
    retained_reads retained;
    tally_scratch counts;
};

// Whether a block asks its reader at all: it has a first site, and a query
// there is made (is_queried).
bool queries_a_reader(int32_t ref_id, const std::vector<int32_t>& positions);

// Takes the sample's next query result (the region query at the block's
// first site) and appends the block tally to `store`, as collect_haplotype
// below returns it.
void collect_haplotype(query_stream& stream, int32_t ref_id, std::vector<int32_t>& positions,
                       int32_t max_distance, int32_t sample_index, read_accounting* accounting,
                       block_scratch& scratch, haplotype_store& store);

// Takes the sample's next query result (the region query at the block's
// first site) and returns the block tally, which may shorten `positions` for
// sample 0. A block that queries no reader gives "NN" = 0 and leaves the
// stream where it stands; a stream whose next query is another one fails
// with the internal error message::query_mismatch. With `accounting`, its filter leaves reads out and
// its counts say what became of every read.
tally collect_haplotype(query_stream& stream, int32_t ref_id, std::vector<int32_t>& positions,
                        int32_t max_distance, int32_t sample_index,
                        read_accounting* accounting = nullptr);

// The same over the alignments a query has yielded: "NN" = 0 when none is
// retained, the block tally otherwise.
void tally_alignments(const aligned_reads& alignments, std::vector<int32_t>& positions,
                      int32_t max_distance, int32_t sample_index, read_accounting* accounting,
                      block_scratch& scratch, haplotype_store& store);
tally tally_alignments(const aligned_reads& alignments,
                       std::vector<int32_t>& positions, int32_t max_distance,
                       int32_t sample_index, read_accounting* accounting = nullptr);

// A hash of a key text from its length and its first, middle and last eight
// bytes: read names differ mostly near their ends, and texts of equal hashes
// are told apart in full. Its low bits pick the slot, so every bit of the
// words must reach them: a product carries a bit only upwards, and without
// the last mixing steps names that differ only in their last characters (the
// high bytes of the words, as "t50000_177" and "t50000_197") fell in one run
// of slots, some 26 comparisons of names per alignment at 200x.
uint64_t key_hash(const char* text, size_t length);

// Alignments without an insertion that start at most `max_distance` from
// `first_site`: mapped ones closer than the limit under their Name; second
// mates that are unmapped or exactly at the limit under Name + "_2". A later
// alignment under the same key replaces the earlier one. The records kept are
// entered in `accounting` as counted, until the tally settles them.
read_record_map retain_alignments(const aligned_reads& alignments,
                                  int32_t first_site, int32_t max_distance,
                                  read_accounting* accounting = nullptr);
// The same records as the tally reads them, pointing into `alignments`, in
// the order their keys first come, with the same accounting.
void retain_alignments(const aligned_reads& alignments, int32_t first_site,
                       int32_t max_distance, read_accounting* accounting,
                       retained_reads& retained, retain_scratch& scratch);
void retain_alignments(const aligned_reads& alignments, int32_t first_site,
                       int32_t max_distance, read_accounting* accounting,
                       retained_reads& retained);

}  // namespace blockphase
