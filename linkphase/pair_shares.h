// Collection of a chromosome's pairs from shares of the samples' files
// (reads/query_shares.h). The chromosome's queries are cut into runs of
// about the same number of records, and threads take each run's results
// for every sample side by side: every read is decoded, built and recorded
// on the thread that reads it. Each sample's reads then take the pairs in,
// stretch by stretch and in order (on many threads in parts side by side,
// split by their names), and the stages judge the stretches in order once
// every sample is past them, so the lines are the same on any number of
// threads.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "progress.h"
#include "read_collection.h"
#include "reads/query_shares.h"
#include "run_start.h"
#include "run_summary.h"
#include "stretch_judging.h"
#include "worker_pool.h"

namespace linkphase {

using namespace phasing;

// Whether the walk collects its chromosomes from shares: two threads or
// more, 1 to 64 samples, files that may be read in shares, and no query to
// skip (a part after the first would read the earlier parts through on one
// thread).
bool collects_in_shares(const std::vector<std::unique_ptr<query_stream>>& streams,
                        unsigned threads);

// What the shares of one chromosome leave for the next: by sample, how the
// pools stand where its first share starts (noted by the share before).
struct share_chain {
    std::vector<std::optional<pool_state>> next_start;
};

// What a chromosome's collection works on, by sample: the streams (opened,
// never read: their files and indexes), the collections and where their
// reads can be read again.
struct chromosome_samples {
    const std::vector<std::unique_ptr<query_stream>>& streams;
    std::vector<chromosome_collection*> collections;
    const std::vector<collection_source>& sources;
};

// Collects and judges the chromosome's `pairs` (whose first query is number
// `first_query`, and which has one at least) into the stages, on the pool's
// threads, adding what became of the reads to the summary's samples. When a
// share finds its file out of order or its index unfit, throws share_unfit:
// the caller then collects the chromosome as one stream per sample, from
// the collections, counts and stages as they were before.
void collect_in_shares(share_chain& chain, const chromosome_samples& samples,
                       const std::vector<site_pair>& pairs, const chromosome_sites& sites,
                       size_t first_query, const std::string& chromosome, const run_start& run,
                       worker_pool& workers, unsigned threads, run_summary& summary,
                       progress_line& progress, stretch_stages& stages);

}  // namespace linkphase
