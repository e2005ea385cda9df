/*
 * Answers a list of region queries on one BAM file in a single forward pass. The queries are dealt
 * to four pools with at most one open query each, and every record read is offered to the open
 * queries, which keep it, ignore it or are finished by it. Finished results wait under their query
 * number until asked for in list order. With read-ahead, a worker thread does this and passes the
 * results through a bounded queue; from then on the stream's reading state belongs to that thread.
 */
#include "query_stream.h"

#include <algorithm>

#include "bam_reader.h"
#include "fatal_error.h"
#include "worker_pool.h"

// Places a record against a one-base region. For site 100 on the same reference, a read from 90 to
// end 100 is before, one from 99 to 101 overlaps, and one starting at 100 is already after. The
// test for -1 must come first, since -1 is also below every real reference number and would count
// as before.
region_state classify(int32_t ref_id, int32_t position, int32_t end_position, int32_t query_ref,
                      int32_t site) {
    if (ref_id == -1) return region_state::after;  // unmapped reads end every region
    if (ref_id < query_ref) return region_state::before;
    if (ref_id > query_ref) return region_state::after;
    if (position >= site) return region_state::after;
    return end_position > site ? region_state::overlaps : region_state::before;
}

namespace {

// The first query of `pool` from number `from` on (the end when none).
size_t next_of_pool(const query_stream& qs, size_t pool, size_t from) {
    const auto& queries = *qs.queries;
    while (from < queries.size() && queries[from].pool % 4 != pool) ++from;
    return from;
}

bool pool_open(const query_stream& qs, size_t pool) {
    return qs.pool_next[pool] < qs.queries->size();
}

const scheduled_query& open_query(const query_stream& qs, size_t pool) {
    return (*qs.queries)[qs.pool_next[pool]];
}

// Files the result under the query's number and opens the pool's next query. A skipped query
// leaves no entry, and the list is cleared because a moved-from vector has no promised content.
void finish_open_query(query_stream& qs, size_t pool) {
    if (!open_query(qs, pool).skip)
        qs.finished[qs.pool_next[pool]] = std::move(qs.open_results[pool]);
    qs.open_results[pool].clear();
    qs.pool_next[pool] = next_of_pool(qs, pool, qs.pool_next[pool] + 1);
}

// Hands the record to every pool's open query.
void feed_record(query_stream& qs) {
    const bam_record& record = qs.record;
    size_t keeping[4];
    size_t kept = 0;
    for (size_t pool = 0; pool < 4; ++pool) {
        if (!pool_open(qs, pool)) continue;
        const scheduled_query& query = open_query(qs, pool);
        switch (classify(record.ref_id, record.position, record.end_position, query.ref_id,
                         query.site)) {
            case region_state::before:
                break;
            case region_state::overlaps:
                if (!query.skip) keeping[kept++] = pool;
                break;
            case region_state::after:
                // The record is used up by ending this query: it is not tested against the one
                // that opens next in the pool.
                finish_open_query(qs, pool);
                break;
        }
    }
    // Besides saving the building of an alignment nobody keeps, this guards the index kept - 1
    // below.
    if (kept == 0) return;
    BamTools::BamAlignment alignment = build_alignment(record);
    // All keepers but the last get a copy; the last takes the alignment itself.
    for (size_t k = 0; k + 1 < kept; ++k) qs.open_results[keeping[k]].push_back(alignment);
    qs.open_results[keeping[kept - 1]].push_back(std::move(alignment));
}

// With an index, skips the part of the file that lies before the region of
// every open query: none of it could be returned or stop a query.
void jump_if_safe(query_stream& qs) {
    uint64_t target = UINT64_MAX;
    for (size_t pool = 0; pool < 4; ++pool) {
        if (!pool_open(qs, pool)) continue;
        const scheduled_query& query = open_query(qs, pool);
        target = std::min(target, safe_start(*qs.index, query.ref_id, query.site));
    }
    if (target == UINT64_MAX) return;
    // The upper 48 bits of a virtual offset are the block's place in the file. With a minimum_jump
    // of 500 and the current block at 1000, the target's block must start at 1500 or later.
    const uint64_t here = tell_bgzf(qs.stream);
    // Only a jump past the current block saves decoding.
    if (target > here && (target >> 16) >= (here >> 16) + qs.minimum_jump) {
        seek_bgzf(qs.stream, target);
        ++qs.jumps;
    }
}

void read_on(query_stream& qs) {
    if (qs.index && ++qs.records_since_jump_check >= 64) {
        qs.records_since_jump_check = 0;
        jump_if_safe(qs);
    }
    if (!read_bam_record(qs.stream, qs.record)) {
        qs.at_end = true;
        // At the end of the file each query still open or waiting is finished, the waiting ones
        // with empty lists, so a search for any unskipped query ends.
        for (size_t pool = 0; pool < 4; ++pool)
            while (pool_open(qs, pool)) finish_open_query(qs, pool);
        return;
    }
    feed_record(qs);
}

}  // namespace

std::unique_ptr<query_stream> open_query_stream(
    const std::string& path, std::shared_ptr<const std::vector<scheduled_query>> queries,
    bool use_index) {
    auto qs = std::make_unique<query_stream>();
    open_bgzf(qs->stream, path);
    const int32_t references = skip_bam_header(qs->stream);
    if (use_index) qs->index = load_linear_index(path, references);
    qs->queries = std::move(queries);
    for (size_t pool = 0; pool < 4; ++pool) qs->pool_next[pool] = next_of_pool(*qs, pool, 0);
    return qs;
}

std::unique_ptr<query_stream> open_query_stream(const std::string& path,
                                                std::vector<scheduled_query> queries,
                                                bool use_index) {
    return open_query_stream(
        path, std::make_shared<const std::vector<scheduled_query>>(std::move(queries)), use_index);
}

namespace {

// Reads on until the next unskipped query is finished. Queries of other pools may finish on the
// way; their results stay in `finished` until their turn. Past the last query the answer is an
// empty list.
void compute_next_result(query_stream& qs, std::vector<BamTools::BamAlignment>& alignments) {
    while (qs.next_query < qs.queries->size() && (*qs.queries)[qs.next_query].skip) ++qs.next_query;
    const size_t wanted = qs.next_query++;
    for (;;) {
        const auto found = qs.finished.find(wanted);
        if (found != qs.finished.end()) {
            alignments = std::move(found->second);
            qs.finished.erase(found);
            return;
        }
        if (qs.at_end || wanted >= qs.queries->size()) {
            alignments.clear();
            return;
        }
        read_on(qs);
    }
}

void read_ahead_loop(query_stream& qs) {
    query_stream::read_ahead& ahead = *qs.ahead;
    try {
        while (qs.next_query < qs.queries->size()) {
            std::vector<BamTools::BamAlignment> result;
            compute_next_result(qs, result);
            // The result is computed before the lock is taken, so the consumer can take ready
            // results while the file is being read.
            std::unique_lock<std::mutex> guard(ahead.lock);
            while (!ahead.stop && ahead.ready.size() >= ahead.depth) {
                ahead.producer_waiting = true;
                ahead.changed.wait(guard);
            }
            ahead.producer_waiting = false;
            if (ahead.stop) return;
            ahead.ready.push_back(std::move(result));
            ++ahead.produced;
            if (ahead.consumer_waiting) ahead.changed.notify_all();
        }
    } catch (...) {
        std::lock_guard<std::mutex> guard(ahead.lock);
        ahead.failure = std::current_exception();
        ahead.changed.notify_all();
    }
}

}  // namespace

// The worker uses this object, so it must be joined before the members go. It looks at `stop` only
// between results, so the join may wait for the one being computed.
query_stream::~query_stream() {
    if (ahead) {
        {
            std::lock_guard<std::mutex> guard(ahead->lock);
            ahead->stop = true;
        }
        ahead->changed.notify_all();
        ahead->worker.join();
    }
}

// Reads until no pool has a query open that lies before the first unskipped one: with queries 0 to
// 7 skipped, each pool must reach number 8 or later. Once read-ahead runs, the worker owns the
// stream and this does nothing.
void pass_skipped_queries(query_stream& qs) {
    if (qs.ahead) return;
    const auto& queries = *qs.queries;
    size_t first = qs.next_query;
    while (first < queries.size() && queries[first].skip) ++first;
    const auto skip_open = [&] {
        for (size_t pool = 0; pool < 4; ++pool)
            if (qs.pool_next[pool] < first) return true;
        return false;
    };
    while (!qs.at_end && skip_open()) read_on(qs);
}

void start_read_ahead(query_stream& qs, size_t depth) {
    if (qs.ahead || depth == 0) return;
    qs.ahead = std::make_unique<query_stream::read_ahead>();
    qs.ahead->depth = depth;
    qs.ahead->worker = std::thread(read_ahead_loop, std::ref(qs));
}

void next_query_result(query_stream& qs, std::vector<BamTools::BamAlignment>& alignments) {
    if (!qs.ahead) {
        compute_next_result(qs, alignments);
        return;
    }
    query_stream::read_ahead& ahead = *qs.ahead;
    std::unique_lock<std::mutex> guard(ahead.lock);
    while (ahead.ready.empty() && !ahead.failure && ahead.produced < qs.queries->size()) {
        ahead.consumer_waiting = true;
        ahead.changed.wait(guard);
    }
    ahead.consumer_waiting = false;
    // Results made before a failure are handed out first; the failure is thrown only when the
    // queue is empty.
    if (ahead.ready.empty()) {
        if (ahead.failure) std::rethrow_exception(ahead.failure);
        alignments.clear();  // asked past the run's queries
        return;
    }
    alignments = std::move(ahead.ready.front());
    ahead.ready.pop_front();
    // Wake the reader once half its room is free again.
    if (ahead.producer_waiting && ahead.ready.size() <= ahead.depth / 2) ahead.changed.notify_all();
}

void use_threads(query_stream& qs, unsigned threads) {
    // Two threads give read-ahead alone, three add one inflating thread, four or more add two.
    // Inflating is set up first because the worker starts using the stream at once.
    if (threads < 2) return;
    // Two inflating threads keep up with one reader; more only add handing over.
    if (threads > 2) inflate_ahead(qs.stream, std::min(threads - 2, 2u));
    start_read_ahead(qs, 256);
}

std::vector<std::unique_ptr<query_stream>> open_sample_streams(
    const std::vector<std::string>& bam_paths, size_t count,
    const std::shared_ptr<const std::vector<scheduled_query>>& queries, unsigned threads) {
    std::vector<std::unique_ptr<query_stream>> streams(count);
    // The vector has its full size beforehand, so each task writes only its own slot. Eight
    // threads for three samples give each stream two.
    run_tasks(count, threads, [&](size_t s) {
        streams[s] = open_query_stream(local_bam_path(bam_paths[s]), queries, true);
        use_threads(*streams[s], threads / static_cast<unsigned>(count));
    });
    return streams;
}
