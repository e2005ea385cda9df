#include "reads/query_stream.h"

#include <htslib/thread_pool.h>

#include <algorithm>

#include "fatal_error.h"
#include "htslib_file.h"
#include "record_fields.h"
#include "worker_pool.h"

namespace phasing {

struct reading_threads {
    htsThreadPool pool{nullptr, 0};
    explicit reading_threads(int count) { pool.pool = hts_tpool_init(count); }
    ~reading_threads() {
        if (pool.pool) hts_tpool_destroy(pool.pool);
    }
};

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

void finish_open_query(query_stream& qs, size_t pool) {
    qs.finish_counts[qs.pool_next[pool]] = qs.records_read;
    const size_t kept = qs.open_results[pool].size();
    if (!open_query(qs, pool).skip)
        qs.finished[qs.pool_next[pool]] = std::move(qs.open_results[pool]);
    qs.open_results[pool].clear();
    // The pool's next result is likely about as long: room for it at once.
    qs.open_results[pool].reserve(kept);
    qs.pool_next[pool] = next_of_pool(qs, pool, qs.pool_next[pool] + 1);
}

// Hands the record to every pool's open query; built once, shared by all.
void feed_record(query_stream& qs) {
    const record_place& place = qs.place;
    size_t keeping[4];
    size_t kept = 0;
    for (size_t pool = 0; pool < 4; ++pool) {
        if (!pool_open(qs, pool)) continue;
        const scheduled_query& query = open_query(qs, pool);
        switch (classify(place.ref_id, place.position, place.end_position, query.ref_id,
                         query.site)) {
            case region_state::before:
                break;
            case region_state::overlaps:
                if (!query.skip) keeping[kept++] = pool;
                break;
            case region_state::after:
                finish_open_query(qs, pool);
                break;
        }
    }
    if (kept == 0) return;
    auto read = std::make_shared<aligned_read>();
    if (!build_read(*qs.file->record, place, *read))
        fail_reading(*qs.file, "damaged record (CIGAR and sequence lengths differ)");
    std::shared_ptr<const aligned_read> shared = std::move(read);
    for (size_t k = 0; k < kept; ++k) qs.open_results[keeping[k]].push_back(shared);
}

// The next record and its place; false at the end of the file.
bool read_placed_record(query_stream& qs) {
    if (!read_record(*qs.file)) return false;
    if (!place_of(*qs.file->record, qs.place)) fail_reading(*qs.file, "damaged record (CIGAR)");
    return true;
}

// An index that sent the stream where it should not go: reading goes on
// from where the stream was, through all that follows.
void give_up_index(query_stream& qs, uint64_t back_to) {
    print_error_line("Warning: index file " + qs.index->path +
                     " does not fit its BAM file; it is not used.");
    qs.index.reset();
    if (!return_to(*qs.file, back_to)) fail_reading(*qs.file, "cannot seek in the file");
}

// With an index, skips the part of the file that lies before the region of
// every open query: none of it could be returned or stop a query. The
// record where the jump lands must be one the index promises (of the
// query's reference, at or before its site's window), else the index is
// left.
void jump_if_safe(query_stream& qs) {
    uint64_t target = UINT64_MAX;
    const scheduled_query* aimed = nullptr;
    for (size_t pool = 0; pool < 4; ++pool) {
        if (!pool_open(qs, pool)) continue;
        const scheduled_query& query = open_query(qs, pool);
        const uint64_t start = safe_start(*qs.index, query.ref_id, query.site);
        if (start < target) {
            target = start;
            aimed = &query;
        }
    }
    if (!aimed) return;
    const uint64_t here = tell_offset(*qs.file);
    // Only a jump past the current block saves decoding.
    if (!(target > here && (target >> 16) >= (here >> 16) + qs.minimum_jump)) return;
    bool fits = false;
    try {
        fits = seek_offset(*qs.file, target) && read_placed_record(qs) &&
               qs.place.ref_id == aimed->ref_id &&
               (qs.place.position >> qs.index->window_shift) <=
                   (aimed->site >> qs.index->window_shift);
    } catch (const fatal_error&) {
        fits = false;
    }
    if (!fits) return give_up_index(qs, here);
    ++qs.jumps;
    qs.record_pending = true;
}

// The same for a CRAM file with its index: passes over whole containers
// whose every record lies before the region of every open query. The file
// is opened anew at the container where reading must go on; when the first
// record there is not one the index promises, the index is left and reading
// goes on in the file as it was, which nothing has moved.
void jump_in_cram(query_stream& qs) {
    // In a file out of order the index cannot tell where the stream stands.
    if (qs.file->warned_unsorted || qs.records_read == 0) return;
    size_t target = SIZE_MAX;
    for (size_t pool = 0; pool < 4; ++pool) {
        if (!pool_open(qs, pool)) continue;
        const scheduled_query& query = open_query(qs, pool);
        target = std::min(target, first_needed_container(*qs.containers, query.ref_id, query.site));
    }
    const auto& containers = qs.containers->containers;
    if (target >= containers.size()) return;
    const cram_container landing = containers[target];
    if (landing.ref_id < 0) return;
    // Never backwards: the landing container starts after the record read
    // last, so it is neither the container being read nor one before it.
    const auto order = [](int32_t ref_id) { return static_cast<uint32_t>(ref_id); };
    const uint32_t last_ref = order(qs.last_place.ref_id);
    if (order(landing.ref_id) < last_ref ||
        (order(landing.ref_id) == last_ref && landing.first <= qs.last_place.position))
        return;
    if (landing.offset < cram_read_position(*qs.file) + qs.minimum_cram_jump) return;
    sample_file_ptr moved = reopen_cram_at(*qs.file, landing.offset);
    if (!moved) {
        // No second handle (no file descriptor left, say): not the index's
        // fault; the file is read through from where it stands.
        qs.containers.reset();
        return;
    }
    std::swap(qs.file, moved);
    bool fits = false;
    try {
        fits = read_placed_record(qs) && qs.place.ref_id == landing.ref_id &&
               qs.place.position >= landing.first &&
               qs.place.position < std::max(landing.end, landing.first + 1);
    } catch (const fatal_error&) {
        fits = false;
    }
    if (!fits) {
        std::swap(qs.file, moved);
        print_error_line("Warning: index file " + qs.containers->path +
                         " does not fit its BAM file; it is not used.");
        qs.containers.reset();
        return;
    }
    ++qs.jumps;
    qs.record_pending = true;
}

// Records out of coordinate order (by reference number, unplaced ones
// last, then position) mean reads may be missed.
void check_order(query_stream& qs) {
    const auto before = [](const record_place& a, const record_place& b) {
        const uint32_t ra = static_cast<uint32_t>(a.ref_id);
        const uint32_t rb = static_cast<uint32_t>(b.ref_id);
        return ra != rb ? ra < rb : a.position < b.position;
    };
    if (before(qs.place, qs.last_place)) warn_unsorted(*qs.file);
    qs.last_place = qs.place;
}

void read_on(query_stream& qs) {
    if ((qs.index || qs.containers) && ++qs.records_since_jump_check >= 64) {
        qs.records_since_jump_check = 0;
        if (qs.index) jump_if_safe(qs);
        else jump_in_cram(qs);
    }
    if (qs.record_pending) {
        qs.record_pending = false;
    } else if (!read_placed_record(qs)) {
        qs.at_end = true;
        for (size_t pool = 0; pool < 4; ++pool)
            while (pool_open(qs, pool)) finish_open_query(qs, pool);
        return;
    }
    ++qs.records_read;
    check_order(qs);
    feed_record(qs);
}

}  // namespace

std::unique_ptr<query_stream> open_query_stream(
    sample_file_ptr file, std::shared_ptr<const std::vector<scheduled_query>> queries,
    bool use_index) {
    auto qs = std::make_unique<query_stream>();
    qs->file = std::move(file);
    qs->last_place.ref_id = 0;
    if (use_index && qs->file->cram) {
        const std::string local = local_file_path(*qs->file);
        if (const auto found = index_file_for(local, true)) {
            qs->containers = load_cram_containers(*found, sam_hdr_nref(qs->file->header),
                                                  file_size(*qs->file));
            if (!qs->containers) qs->unfit_index = *found;
        }
    } else if (use_index) {
        const std::string local = local_file_path(*qs->file);
        if (const auto found = index_file_for(local)) {
            qs->index = load_index_windows(*found, sam_hdr_nref(qs->file->header),
                                           file_size(*qs->file));
            if (!qs->index) qs->unfit_index = *found;
        }
    }
    qs->queries = std::move(queries);
    qs->finish_counts.assign(qs->queries->size(), 0);
    for (size_t pool = 0; pool < 4; ++pool) qs->pool_next[pool] = next_of_pool(*qs, pool, 0);
    return qs;
}

namespace {

void warn_about_unfit_index(const query_stream& qs) {
    if (!qs.unfit_index.empty())
        print_error_line("Warning: index file " + qs.unfit_index +
                         " does not fit its BAM file; it is not used.");
}

void compute_next_result(query_stream& qs, query_result& result) {
    while (qs.next_query < qs.queries->size() && (*qs.queries)[qs.next_query].skip) ++qs.next_query;
    const size_t wanted = qs.next_query++;
    result.alignments.clear();
    if (wanted >= qs.queries->size()) {
        result.ref_id = -1;
        result.site = 0;
        return;
    }
    result.ref_id = (*qs.queries)[wanted].ref_id;
    result.site = (*qs.queries)[wanted].site;
    for (;;) {
        const auto found = qs.finished.find(wanted);
        if (found != qs.finished.end()) {
            result.alignments = std::move(found->second);
            qs.finished.erase(found);
            return;
        }
        if (qs.at_end) return;
        read_on(qs);
    }
}

void take_next_result(query_stream& qs, query_result& result) {
    if (!qs.ahead) return compute_next_result(qs, result);
    query_stream::read_ahead& ahead = *qs.ahead;
    std::unique_lock<std::mutex> guard(ahead.lock);
    while (ahead.ready.empty() && !ahead.failure && ahead.produced < qs.queries->size()) {
        ahead.consumer_waiting = true;
        ahead.changed.wait(guard);
    }
    ahead.consumer_waiting = false;
    if (ahead.ready.empty()) {
        if (ahead.failure) std::rethrow_exception(ahead.failure);
        result = query_result();  // asked past the run's queries
        return;
    }
    result = std::move(ahead.ready.front());
    ahead.ready.pop_front();
    // Wake the reader once half its room is free again.
    if (ahead.producer_waiting && ahead.ready.size() <= ahead.depth / 2) ahead.changed.notify_all();
}

void read_ahead_loop(query_stream& qs) {
    query_stream::read_ahead& ahead = *qs.ahead;
    try {
        while (qs.next_query < qs.queries->size()) {
            query_result result;
            compute_next_result(qs, result);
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

void next_query_result(query_stream& qs, int32_t ref_id, int32_t site, aligned_reads& alignments) {
    query_result result;
    take_next_result(qs, result);
    if (result.ref_id != ref_id || result.site != site)
        throw fatal_error(message::query_mismatch(ref_id, site, result.ref_id, result.site));
    alignments = std::move(result.alignments);
}

uint64_t records_read_at_finish(const query_stream& qs, size_t query) {
    return qs.finish_counts[query];
}

namespace {

// Whether the index lets the stream jump so often, judged from the run's
// queries before reading, that blocks inflated ahead of reading would mostly
// be thrown away at the next jump: less than 4 MB read between jumps, on
// average. After a query, reading stands about one window past its site.
bool jumps_often(const query_stream& qs) {
    if (!qs.index) return false;
    const uint64_t size = file_size(*qs.file);
    uint64_t jumps = 0;
    uint64_t skipped = 0;
    uint64_t at = 0;
    const int32_t window = int32_t{1} << qs.index->window_shift;
    for (const auto& query : *qs.queries) {
        const uint64_t target = safe_start(*qs.index, query.ref_id, query.site) >> 16;
        if (target >= at + qs.minimum_jump) {
            ++jumps;
            skipped += target - at;
        }
        const int32_t past = query.site > INT32_MAX - window ? INT32_MAX : query.site + window;
        at = std::max(at, safe_start(*qs.index, query.ref_id, past) >> 16);
    }
    return jumps > 0 && skipped < size && (size - skipped) / jumps < (uint64_t{4} << 20);
}

}  // namespace

std::shared_ptr<reading_threads> make_reading_threads(unsigned count) {
    auto threads = std::make_shared<reading_threads>(static_cast<int>(count));
    if (!threads->pool.pool) return nullptr;
    return threads;
}

void inflate_with(query_stream& qs, const std::shared_ptr<reading_threads>& threads) {
    if (!threads || qs.threads) return;
    qs.threads = threads;
    use_thread_pool(*qs.file, threads->pool);
}

std::vector<std::unique_ptr<query_stream>> open_sample_streams(
    std::vector<sample_file_ptr>& files, size_t count,
    const std::shared_ptr<const std::vector<scheduled_query>>& queries, unsigned threads) {
    const unsigned share = threads / static_cast<unsigned>(std::max<size_t>(count, 1));
    std::shared_ptr<reading_threads> pool;
    if (share >= 2) pool = make_reading_threads(threads - static_cast<unsigned>(count));
    std::vector<std::unique_ptr<query_stream>> streams(count);
    run_tasks(count, threads, [&](size_t s) {
        streams[s] = open_query_stream(std::move(files[s]), queries, true);
        if (!jumps_often(*streams[s])) inflate_with(*streams[s], pool);
        if (share >= 2) start_read_ahead(*streams[s], 256);
    });
    for (const auto& stream : streams) warn_about_unfit_index(*stream);
    return streams;
}

}  // namespace phasing
