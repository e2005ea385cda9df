// Steps of a query stream's reading, for the reading layer's own files.
#pragma once
#include <cstddef>
#include <vector>

#include "query_stream.h"

namespace phasing {

// The first query of `pool` from number `from` on (the end when none).
size_t next_of_pool(const std::vector<scheduled_query>& queries, size_t pool, size_t from);
size_t next_of_pool(const query_stream& stream, size_t pool, size_t from);

// Whether the result of query `query` is given by a stream that gives
// those of queries [begin, end), or by `stream`.
bool wanted(const std::vector<scheduled_query>& queries, size_t begin, size_t end, size_t query);
bool wanted(const query_stream& stream, size_t query);

// Reads the next record (or the one a jump landed on) and hands it to the
// pools' open queries; at the end of the file every open query finishes.
void read_on(query_stream& stream);

}  // namespace phasing
