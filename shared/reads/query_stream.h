// One reading of a sample's file serving the four reader pools of a run.
// Every region query of the run is known before reading starts; each pool
// keeps its own place in the one stream and gets exactly what a reader of
// its own, opened without an index, would give: reading forward from where
// it stands, passing over alignments before the region, stopping at and
// using up the first alignment after it.
#pragma once
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "aligned_read.h"
#include "chunked_reading.h"
#include "cram_containers.h"
#include "index_windows.h"
#include "record_place.h"
#include "record_words.h"
#include "sample_file.h"

namespace phasing {

// A region query with both bounds at `site` on `ref_id`, for one pool. A
// query to `skip` moves its pool on exactly as it would, but builds no
// alignment and gives no result: next_query_result passes over it.
struct scheduled_query {
    uint8_t pool = 0;
    int32_t ref_id = 0;
    int32_t site = 0;
    bool skip = false;
};

// Whether a region query at `site` on `ref_id` is made at all: without a
// known reference or a positive site the library would have no region and
// return alignments from anywhere. The planners of the queries and the code
// that takes their results both go by this one rule.
inline bool is_queried(int32_t ref_id, int32_t site) { return ref_id != -1 && site >= 1; }

// A read given to the queries before its fields are filled in: the reading
// thread only places and routes records, and the thread that takes the
// first result holding the read builds it from what the record's fields
// and its name, CIGAR and sequence (copied into `bytes` of the result at
// `offset`, in 8-byte words).
struct pending_read {
    aligned_read* read = nullptr;
    size_t offset = 0;
};

// The alignments of one query, with the place it was asked at, and the reads
// among them that this result is the first to hand out, still to be built.
struct query_result {
    int32_t ref_id = -1;  // -1 and site 0: asked past the run's last query
    int32_t site = 0;
    aligned_reads alignments;
    std::vector<pending_read> pending;
    record_words bytes;
    size_t first_handed = 0;  // reads this result is the first to hand out, built or not
};

struct reading_threads;  // the library's thread pool, shared by the samples

struct query_stream {
    std::shared_ptr<reading_threads> threads;  // outlives the file it serves
    sample_file_ptr file;
    std::shared_ptr<const index_windows> index;
    std::optional<cram_containers> containers;  // from a CRAM file's index
    std::string unfit_index;  // an index found but not used, for the warning
    std::string unopened_index;  // why it could not be opened, when it could not
    // The run's queries, in the order they are asked; shared by the samples.
    std::shared_ptr<const std::vector<scheduled_query>> queries;
    std::array<size_t, 4> pool_next{};  // per pool, the number of its open query
    std::array<aligned_reads, 4> open_results;
    std::array<std::vector<pending_read>, 4> open_pending;
    std::array<record_words, 4> open_bytes;
    std::array<size_t, 4> open_first_handed{};
    std::map<size_t, query_result> finished;  // by query number
    size_t next_query = 0;
    // The queries whose results the stream gives, [wanted_begin, wanted_end):
    // the others, like queries to skip, only move their pools on.
    size_t wanted_begin = 0;
    size_t wanted_end = SIZE_MAX;
    // A share (query_shares.h): where the next share starts reading, and the
    // open query of each pool as reading stood there. An unfit index or
    // records out of order end a share with share_unfit, not a warning.
    bool share = false;
    bool watching = false;
    uint64_t watch_offset = 0;
    std::optional<std::array<size_t, 4>> watched;
    // The places of the first records read, up to `places_to_note` of them
    // (a jump ends the noting), for a share started from a guess.
    size_t places_to_note = 0;
    std::vector<record_place> noted_places;
    bool at_end = false;
    record_place place;
    record_place last_place;       // of the record read before
    bool record_pending = false;   // a record read at a jump's landing, not yet fed
    size_t records_since_jump_check = 63;  // the first check comes before the first record
    uint64_t minimum_jump = 65536;  // compressed bytes a jump must skip to be worth it
    uint64_t minimum_cram_jump = uint64_t{1} << 18;  // the same in a CRAM file, opened anew
    size_t jumps = 0;
    // Records read so far, and by query number the count when it finished:
    // a later result of a pool holds only records read after its last one
    // finished. A share counts from where it started, not from the file's
    // start, so it gives instead, for each of the queries it gives results
    // of (from `finish_base` on), the file offset where the record that
    // finished it starts: the same order of the records, in numbers that
    // hold across shares.
    uint64_t records_read = 0;
    std::vector<uint64_t> finish_counts;
    size_t finish_base = 0;
    uint64_t record_offset = 0;  // a share's: where the record read last starts

    // Read-ahead on a thread of its own: results of the queries in order.
    // Their reads are built by a builder thread, when there is one, or by
    // the thread that takes them, whichever comes first: the results from
    // the front up to `claimed` are built or being built, the rest are not
    // started.
    struct read_ahead {
        struct ready_result {
            query_result result;
            bool built = false;
            std::exception_ptr failure;  // of building its reads
        };
        std::thread worker;
        std::thread builder;
        std::string path;  // of the file, for a failure of the builder
        const sam_hdr_t* header = nullptr;  // of the file, for the reads built
        std::mutex lock;
        std::condition_variable changed;
        std::condition_variable work;  // wakes the builder
        std::deque<ready_result> ready;
        size_t claimed = 0;
        std::exception_ptr failure;  // where reading stopped with an error
        bool stop = false;
        bool reading_done = false;  // the reader has left, with or without a failure
        bool consumer_waiting = false;
        bool producer_waiting = false;
        bool builder_waiting = false;
        size_t depth = 0;
        // The kept records of the results ahead, and how many the reader
        // holds at most before it waits (one result more when none is
        // ahead): deep coverage fills fewer queries ahead, not more memory.
        size_t records_ahead = 0;
        size_t most_records_ahead = 0;
    };
    std::unique_ptr<read_ahead> ahead;
    // Results taken from the read-ahead in one go and not given yet.
    std::deque<read_ahead::ready_result> taken;

    query_stream() = default;
    query_stream(const query_stream&) = delete;
    query_stream& operator=(const query_stream&) = delete;
    ~query_stream();
};

// A stream over an open file for the given queries; with `use_index`, an
// up-to-date index beside a BAM file lets the stream jump ahead where that
// changes nothing. An index that does not fit is named in `unfit_index`,
// for the caller's warning.
std::unique_ptr<query_stream> open_query_stream(
    sample_file_ptr file, std::shared_ptr<const std::vector<scheduled_query>> queries,
    bool use_index);

// The alignments of the next query not to skip, in the order the reader
// returns them. That query must be the one the caller expects, at `site` on
// `ref_id`; when it is not, the plan of the queries and the code that takes
// their results disagree, and this throws the fatal internal error
// message::query_mismatch.
// Throws fatal_error("Could not read input BAM file.") on a read failure.
void next_query_result(query_stream& stream, int32_t ref_id, int32_t site,
                       aligned_reads& alignments);

// Reads on until the queries to skip that stand before the next query not to
// skip are done, so that a sample can pass them while others wait. Does
// nothing once the stream reads ahead, which passes them on its own thread.
void pass_skipped_queries(query_stream& stream);

// The number of records the stream had read when query `query` finished
// (the one that ended it included); valid once its result has been taken.
// A share gives the file offset of the record that ended it instead (of
// the last record, for a query that the file's end finished): numbers in
// the same order as the whole stream's counts.
uint64_t records_read_at_finish(const query_stream& stream, size_t query);

// From here on the results are read ahead on a thread of its own, at most
// `depth` queries ahead; next_query_result gives the same results in order.
// With `builder`, a further thread builds the reads of the results ahead.
// The results ahead hold at most `most_records` kept records (or one result
// that holds more).
void start_read_ahead(query_stream& stream, size_t depth, bool builder = false,
                      size_t most_records = 8192);

// A pool of `count` library threads that inflate blocks ahead of reading,
// for any number of streams; nothing when it cannot be made. With
// `short_queue`, only a few blocks (containers of a CRAM file) are decoded
// ahead of the stream.
std::shared_ptr<reading_threads> make_reading_threads(unsigned count);
void inflate_with(query_stream& stream, const std::shared_ptr<reading_threads>& threads,
                  bool short_queue = false);

// From here on a BAM file with its index is decoded ahead by `decoders`,
// in chunks cut where the index says records start; nothing for a stream
// without an index or one already inflated on the library's pool.
void decode_in_chunks(query_stream& stream, const std::shared_ptr<chunk_decoders>& decoders,
                      const chunk_plan& plan);

// The streams of the first `count` sample files (taken from `files`), all
// for the same queries, on `threads` threads in all: with two or more per
// sample, each reads ahead on a thread of its own and the library's shared
// pool inflates blocks ahead of reading (only a few containers for a CRAM
// file; none for a stream that jumps often, which inflates on its reading
// thread; a BAM file with its index is decoded in chunks on threads shared
// by the samples instead); with three or more, a builder thread per sample
// helps a consumer that falls behind by building reads ahead. Indexes that
// do not fit are warned about in sample order.
std::vector<std::unique_ptr<query_stream>> open_sample_streams(
    std::vector<sample_file_ptr>& files, size_t count,
    const std::shared_ptr<const std::vector<scheduled_query>>& queries, unsigned threads);

// The two steps of open_sample_streams: the streams opened (on up to
// `threads` threads), with their warnings, and then set to read ahead as
// their share of `threads` allows.
std::vector<std::unique_ptr<query_stream>> open_plain_streams(
    std::vector<sample_file_ptr>& files, size_t count,
    const std::shared_ptr<const std::vector<scheduled_query>>& queries, unsigned threads);
void read_streams_ahead(std::vector<std::unique_ptr<query_stream>>& streams, unsigned threads);

}  // namespace phasing
