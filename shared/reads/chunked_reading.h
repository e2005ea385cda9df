// Reading a BAM file in chunks decoded at once on several threads, each with
// a handle of its own, and taken in file order by one reader. A chunk runs
// from one record start the index names to a later one; a chunk that does
// not end exactly where the next begins, or that meets a failure, ends the
// chunked reading there, and the file is read on from that point in order,
// which gives the failure, if any, as reading in order would.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aligned_read.h"

struct bam1_t;     // the library's record
struct sam_hdr_t;  // and header

namespace phasing {

// Threads that decode the chunks of any number of files.
struct chunk_decoders;
std::shared_ptr<chunk_decoders> make_chunk_decoders(unsigned count);

struct chunked_reader;
struct chunked_reader_closer {
    void operator()(chunked_reader* reader) const;
};
using chunked_reader_ptr = std::unique_ptr<chunked_reader, chunked_reader_closer>;

// How a file is cut: chunks of at least `chunk_bytes` compressed bytes, and
// as many decoded or being decoded ahead of the reader as `bytes_ahead`
// compressed bytes hold (one at least), so that deeper coverage makes fewer
// chunks ahead, not more memory. After the start and each move, one chunk
// is decoded ahead, then twice as much with every chunk taken, so that a
// move soon after throws little away. No chunk starts at `stop` or after:
// the file is read on from there in order.
// With `kept_sites` (per reference number, the sites of the queries that
// keep reads, in ascending order), the decoders also build the read of each
// record that covers one of them, which only such records can be kept by a
// query: the reader then only routes them. They do so while they keep ahead
// of the reader; a chunk begun while the reader waited for the one before
// leaves its reads to the reader's side.
struct chunk_plan {
    uint64_t chunk_bytes = uint64_t{1} << 18;
    uint64_t bytes_ahead = uint64_t{1} << 22;
    uint64_t stop = UINT64_MAX;
    std::shared_ptr<const std::vector<std::vector<int32_t>>> kept_sites;
    const sam_hdr_t* header = nullptr;  // the file's, for the reads built
};

// Chunked reading of the BAM file at `path` from the record that starts at
// virtual offset `start`, cut at `record_starts` (virtual offsets of record
// starts, in ascending order; those that are not are found out).
chunked_reader_ptr start_chunked_reading(const std::string& path, uint64_t start,
                                         std::vector<uint64_t> record_starts,
                                         const std::shared_ptr<chunk_decoders>& decoders,
                                         const chunk_plan& plan);

// The next record, as a view into the reader's chunk, valid until the next
// call, and its read when a decoder built it (else null); false when the
// chunked reading ends, with the offset from which the file is to be read on
// in order.
bool take_chunked_record(chunked_reader& reader, bam1_t& record, std::shared_ptr<aligned_read>& built,
                         uint64_t& resume);

// The virtual offset after the record taken last (where the next starts).
uint64_t chunked_offset(const chunked_reader& reader);

// Goes on from the record that starts at `offset`, dropping what was decoded
// ahead.
void move_chunked_reading(chunked_reader& reader, uint64_t offset);

}  // namespace phasing
