// Reading one sample's queries in shares, side by side: a share is a stream
// of the sample's file, opened anew, that gives the results of a run of
// consecutive queries and only moves the pools on through the others.
//
// A share after the first starts reading where the index says no record
// before reaches its first query. Each pool's open query there is guessed
// from the first record: the queries before its place are taken as
// finished, but none past the windows that hold the records before the
// offset; at the start of an island of reads, from a guess at the start of
// the last window before, followed over its records. The share before it
// reads on to that offset and notes the pools as they stand there. Where
// they stand otherwise than guessed, the pools from both starts are
// followed over the first records the later share read, until they stand
// alike: when they kept the same records for the share's queries, the
// later share read exactly what the whole stream would have. Otherwise it
// is read again from the state noted, which is exact.
#pragma once
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "query_stream.h"

namespace phasing {

// Thrown while a share is read when its file turns out to be out of order
// or its index unfit: the sample is then read as one stream, whose reading
// warns about it.
struct share_unfit {};

// Each pool's open query (by number) as reading stands at an offset.
using pool_state = std::array<size_t, 4>;

// Whether the streams (opened, nothing read yet) may be read in shares:
// BAM files with their indexes, and queries that never go back in the
// files' order (by reference, then site).
bool shares_fit(const std::vector<std::unique_ptr<query_stream>>& streams);

// Where the shares of the queries from `first` on begin: `first`, then for
// each of the ascending `targets` the first query from there on (and after
// the start before) that begins an index window, and that every stream's
// index places past the start before, while there is one.
std::vector<size_t> share_starts(const std::vector<std::unique_ptr<query_stream>>& streams,
                                 size_t first, const std::vector<size_t>& targets);

// Targets for share_starts over the queries [first, end): where the files'
// bytes from `first` on, summed over the streams, pass each multiple of a
// share's bytes, so that the shares hold about as many records whatever
// the coverage. A share's bytes are those of the queries' stretch of the
// files cut in `shares`, at most `most`. A file's bytes up to a record are
// its compressed bytes before the record's block and a quarter of the
// bytes before it in the block (about what they take compressed).
struct share_sizes {
    size_t shares = 1;
    uint64_t most = UINT64_MAX;
};
std::vector<size_t> share_targets(const std::vector<std::unique_ptr<query_stream>>& streams,
                                  size_t first, size_t end, const share_sizes& sizes);

struct share_bounds {
    size_t begin = 0;    // the share's first query
    size_t end = 0;      // one past its last; the next share begins there
    bool first = false;  // read from the start of the file
};

// About the bytes of the stream's file that a share of `bounds` reads, as
// share_targets counts them: to where the next share would start.
uint64_t share_bytes(const query_stream& stream, const share_bounds& bounds);

// How a share started: each pool's open query, and, from a guess, the
// places of the first records it read.
struct share_start {
    pool_state pools{};
    std::vector<record_place> places;
    bool places_to_end = false;  // the file ends after them
};

struct share {
    std::unique_ptr<query_stream> stream;
    share_start start;  // its places once the share is finished
};

// A share of `whole`'s file (whose index it uses) for `bounds`. A later
// share starts at the index's offset for its first query, with the pools as
// `state` says (what the share before noted there) or, without, as guessed.
share open_share(const query_stream& whole, const share_bounds& bounds,
                 const std::optional<pool_state>& state);

// After the share's last result: reads on to the offset where the next
// share starts, and gives the pools as they stood there; nothing when
// reading passed that offset without standing at it (or for the last share).
std::optional<pool_state> finish_share(share& opened);

// Whether a share of `bounds` that started as `start` gave what a start
// from `exact` gives.
bool start_agrees(const std::vector<scheduled_query>& queries, const share_bounds& bounds,
                  const share_start& start, const pool_state& exact);

}  // namespace phasing
