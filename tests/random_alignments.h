// Random sorted alignment files and random query schedules over them, for
// the tests that compare the stream with other ways of reading a file.
#pragma once
#include <random>
#include <string>
#include <vector>

#include "reads/query_stream.h"

// References named c0, c1, ... of one length, and reads of lengths from
// `shortest` to `longest`.
struct alignment_shape {
    int references;
    int reads;
    int reference_length;
    int shortest;
    int longest;
};

// The @HD line (sorted by coordinate) and one @SQ line per reference.
std::string random_header(const alignment_shape& shape);

// The header and `shape.reads` random records, unsorted: mostly plain
// matches; some with clips, deletions, skips, padding and insertions; a few
// unmapped (some unplaced) or without a sequence, a few unpaired.
std::string varied_random_sam(std::mt19937& random, const alignment_shape& shape);

// `count` queries of random pools: mostly short steps forward, a few steps
// back and onto the next reference, and `long_steps` in 20 long steps.
std::vector<phasing::scheduled_query> random_queries(std::mt19937& random,
                                                     const alignment_shape& shape, int count,
                                                     int long_steps);
