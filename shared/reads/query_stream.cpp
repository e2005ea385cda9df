#include "reads/query_stream.h"

#include <htslib/thread_pool.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fatal_error.h"
#include "htslib_file.h"
#include "query_shares.h"
#include "query_stream_steps.h"
#include "read_recycling.h"
#include "record_fields.h"
#include "worker_pool.h"

namespace phasing {

// Containers decoded ahead of a CRAM file on the pool: htslib's default,
// twice the pool's threads, holds hundreds of MB for a few samples.
constexpr int cram_queue_containers = 8;

struct reading_threads {
    htsThreadPool pool{nullptr, 0};
    htsThreadPool short_queue{nullptr, cram_queue_containers};  // the same threads
    explicit reading_threads(int count) {
        pool.pool = hts_tpool_init(count);
        short_queue.pool = pool.pool;
    }
    ~reading_threads() {
        if (pool.pool) hts_tpool_destroy(pool.pool);
    }
};

size_t next_of_pool(const std::vector<scheduled_query>& queries, size_t pool, size_t from) {
    while (from < queries.size() && queries[from].pool % 4 != pool) ++from;
    return from;
}

size_t next_of_pool(const query_stream& qs, size_t pool, size_t from) {
    return next_of_pool(*qs.queries, pool, from);
}

bool wanted(const std::vector<scheduled_query>& queries, size_t begin, size_t end, size_t query) {
    return query >= begin && query < end && !queries[query].skip;
}

bool wanted(const query_stream& qs, size_t query) {
    return wanted(*qs.queries, qs.wanted_begin, qs.wanted_end, query);
}

namespace {

// `bases` past `site`, at most the last position there is.
int32_t position_past(int32_t site, int32_t bases) {
    return site > INT32_MAX - bases ? INT32_MAX : site + bases;
}

bool pool_open(const query_stream& qs, size_t pool) {
    return qs.pool_next[pool] < qs.queries->size();
}

const scheduled_query& open_query(const query_stream& qs, size_t pool) {
    return (*qs.queries)[qs.pool_next[pool]];
}

void finish_open_query(query_stream& qs, size_t pool) {
    const size_t finished = qs.pool_next[pool] - qs.finish_base;
    if (qs.pool_next[pool] >= qs.finish_base && finished < qs.finish_counts.size())
        qs.finish_counts[finished] = qs.share ? qs.record_offset : qs.records_read;
    const size_t reads = qs.open_results[pool].size();
    const size_t pending = qs.open_pending[pool].size();
    const size_t bytes = qs.open_bytes[pool].size();
    if (wanted(qs, qs.pool_next[pool])) {
        query_result& done = qs.finished[qs.pool_next[pool]];
        done.alignments = std::move(qs.open_results[pool]);
        done.pending = std::move(qs.open_pending[pool]);
        done.bytes = std::move(qs.open_bytes[pool]);
        done.first_handed = qs.open_first_handed[pool];
    }
    qs.open_first_handed[pool] = 0;
    qs.open_results[pool].clear();
    qs.open_pending[pool].clear();
    qs.open_bytes[pool].clear();
    // The next query of the pool most likely holds about as many reads.
    qs.open_results[pool].reserve(reads);
    qs.open_pending[pool].reserve(pending);
    qs.open_bytes[pool].reserve(bytes);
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
                if (wanted(qs, qs.pool_next[pool])) keeping[kept++] = pool;
                break;
            case region_state::after:
                finish_open_query(qs, pool);
                break;
        }
    }
    if (kept == 0) return;
    const bam1_t& record = *qs.file->record;
    if (!lengths_agree(record))
        fail_reading(*qs.file, "damaged record (CIGAR and sequence lengths differ)");
    // Results are taken in the order of their queries: the open query with
    // the lowest number is the first to hand the read out, and builds it
    // when it is not built yet.
    size_t first = keeping[0];
    for (size_t k = 1; k < kept; ++k)
        if (qs.pool_next[keeping[k]] < qs.pool_next[first]) first = keeping[k];
    ++qs.open_first_handed[first];
    std::shared_ptr<aligned_read> read = std::move(qs.file->built);
    if (!read) {
        read = recycled_read();
        if (!qs.ahead) {
            // Read on the thread that takes the results: built at once,
            // with no copy of the record.
            build_read(record, place, qs.file->names, *read);
        } else {
            qs.open_pending[first].push_back(pending_read{read.get(), keep_record(record, qs.open_bytes[first])});
        }
    }
    std::shared_ptr<const aligned_read> shared = std::move(read);
    for (size_t k = 0; k + 1 < kept; ++k) qs.open_results[keeping[k]].push_back(shared);
    qs.open_results[keeping[kept - 1]].push_back(std::move(shared));
}

// Fills in the reads that `result` hands out first. `path` names the file
// in a failure.
void build_pending(const std::string& path, const sam_hdr_t* header, query_result& result) {
    for (const pending_read& pending : result.pending) {
        const bam1_t record = kept_record(result.bytes, pending.offset);
        record_place place;
        place.ref_id = record.core.tid;
        place.position = within_positions(record.core.pos);
        if (!build_read(record, place, header, *pending.read))
            throw fatal_error(message::read_bam,
                              path + ": damaged record (CIGAR and sequence lengths differ)");
    }
    result.pending = std::vector<pending_read>();
    result.bytes = record_words();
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
    if (qs.share) throw share_unfit{};
    print_error_line("Warning: index file " + qs.index->path +
                     " does not fit its BAM file; it is not used.");
    qs.index.reset();
    if (!return_to(*qs.file, back_to)) fail_reading(*qs.file, "cannot seek in the file");
}

// A share that watches where the next one starts notes each pool's open
// query as reading reaches that offset: the state the next share must have
// started with. Reading that passes the offset without standing at it
// leaves nothing noted.
void pass_watch(query_stream& qs, uint64_t next_record) {
    if (!qs.watching || next_record < qs.watch_offset) return;
    qs.watching = false;
    if (next_record == qs.watch_offset) qs.watched = qs.pool_next;
}

// With an index, skips the part of the file that lies before the region of
// every open query: none of it could be returned or stop a query. The
// record where the jump lands must be one the index promises (of the
// query's reference, at or before its site's window or, where the windows
// from there on hold no record, the next one that does), else the index is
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
    // A share jumps no farther than the offset it watches.
    if (qs.watching && here <= qs.watch_offset) target = std::min(target, qs.watch_offset);
    // Only a jump past the current block saves decoding.
    if (!(target > here && (target >> 16) >= (here >> 16) + qs.minimum_jump)) return;
    qs.places_to_note = qs.noted_places.size();
    // The records jumped over leave every pool where it is.
    pass_watch(qs, target);
    bool fits = false;
    qs.record_offset = target;
    try {
        fits = seek_offset(*qs.file, target) && read_placed_record(qs) &&
               qs.place.ref_id == aimed->ref_id &&
               (qs.place.position >> qs.index->window_shift) <=
                   promised_window(*qs.index, aimed->ref_id, aimed->site);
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
    if (before(qs.place, qs.last_place)) {
        if (qs.share) throw share_unfit{};
        warn_unsorted(*qs.file);
    }
    qs.last_place = qs.place;
}

}  // namespace

void read_on(query_stream& qs) {
    if ((qs.index || qs.containers) && ++qs.records_since_jump_check >= 64) {
        qs.records_since_jump_check = 0;
        if (qs.index) jump_if_safe(qs);
        else jump_in_cram(qs);
    }
    if (qs.record_pending) {
        qs.record_pending = false;
    } else {
        if (qs.share) {
            qs.record_offset = tell_offset(*qs.file);
            pass_watch(qs, qs.record_offset);
        }
        if (!read_placed_record(qs)) {
            qs.at_end = true;
            qs.watching = false;
            for (size_t pool = 0; pool < 4; ++pool)
                while (pool_open(qs, pool)) finish_open_query(qs, pool);
            return;
        }
    }
    ++qs.records_read;
    if (qs.noted_places.size() < qs.places_to_note) qs.noted_places.push_back(qs.place);
    check_order(qs);
    feed_record(qs);
}

std::unique_ptr<query_stream> open_query_stream(
    sample_file_ptr file, std::shared_ptr<const std::vector<scheduled_query>> queries,
    bool use_index) {
    auto qs = std::make_unique<query_stream>();
    qs->file = std::move(file);
    qs->last_place.ref_id = 0;
    // An index that cannot be opened at all (too many open files, say) is
    // not used either, and the warning gives the system's reason, not that
    // the index does not fit.
    int open_error = 0;
    const auto not_used = [&](const std::string& path) {
        qs->unfit_index = path;
        if (open_error != 0) qs->unopened_index = std::strerror(open_error);
    };
    if (use_index && qs->file->cram) {
        const std::string local = local_file_path(*qs->file);
        if (const auto found = index_file_for(local, true)) {
            qs->containers = load_cram_containers(*found, sam_hdr_nref(qs->file->header),
                                                  file_size(*qs->file), &open_error);
            if (!qs->containers) not_used(*found);
        }
    } else if (use_index) {
        const std::string local = local_file_path(*qs->file);
        if (const auto found = index_file_for(local)) {
            auto loaded = load_index_windows(*found, sam_hdr_nref(qs->file->header),
                                             file_size(*qs->file), &open_error);
            if (loaded) qs->index = std::make_shared<const index_windows>(std::move(*loaded));
            else not_used(*found);
        }
    }
    qs->queries = std::move(queries);
    qs->finish_counts.assign(qs->queries->size(), 0);
    for (size_t pool = 0; pool < 4; ++pool) qs->pool_next[pool] = next_of_pool(*qs, pool, 0);
    return qs;
}

namespace {

void warn_about_unfit_index(const query_stream& qs) {
    if (qs.unfit_index.empty()) return;
    if (!qs.unopened_index.empty())
        print_error_line("Warning: index file " + qs.unfit_index + " could not be opened (" +
                         qs.unopened_index + "); it is not used.");
    else
        print_error_line("Warning: index file " + qs.unfit_index +
                         " does not fit its BAM file; it is not used.");
}

void compute_next_result(query_stream& qs, query_result& result) {
    while (qs.next_query < qs.queries->size() && !wanted(qs, qs.next_query)) ++qs.next_query;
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
            result.alignments = std::move(found->second.alignments);
            result.pending = std::move(found->second.pending);
            result.bytes = std::move(found->second.bytes);
            result.first_handed = found->second.first_handed;
            qs.finished.erase(found);
            return;
        }
        if (qs.at_end) return;
        read_on(qs);
    }
}

// Builds the reads of a result the caller has claimed, outside the lock.
void build_claimed(query_stream::read_ahead& ahead, query_stream::read_ahead::ready_result& entry) {
    try {
        build_pending(ahead.path, ahead.header, entry.result);
    } catch (...) {
        entry.failure = std::current_exception();
    }
}

// The first of the results taken from the read-ahead; its failure, if any,
// is thrown instead.
void take_front(std::deque<query_stream::read_ahead::ready_result>& taken, query_result& result) {
    const std::exception_ptr failure = taken.front().failure;
    result = std::move(taken.front().result);
    taken.pop_front();
    if (failure) std::rethrow_exception(failure);
}

void take_next_result(query_stream& qs, query_result& result) {
    if (!qs.ahead) {
        compute_next_result(qs, result);
        build_pending(file_path(*qs.file), qs.file->names, result);
        return;
    }
    query_stream::read_ahead& ahead = *qs.ahead;
    if (!qs.taken.empty()) return take_front(qs.taken, result);
    std::unique_lock<std::mutex> guard(ahead.lock);
    for (;;) {
        if (ahead.ready.empty()) {
            if (ahead.failure || ahead.reading_done) break;
        } else if (ahead.ready.front().built) {
            break;
        } else if (ahead.claimed == 0) {
            // Not started by the builder: built here.
            ahead.claimed = 1;
            query_stream::read_ahead::ready_result& front = ahead.ready.front();
            guard.unlock();
            build_claimed(ahead, front);
            guard.lock();
            front.built = true;
            break;
        }
        ahead.consumer_waiting = true;
        ahead.changed.wait(guard);
        ahead.consumer_waiting = false;
    }
    if (ahead.ready.empty()) {
        if (ahead.failure) std::rethrow_exception(ahead.failure);
        result = query_result();  // asked past the run's queries
        return;
    }
    // The front and every built result after it are taken at once: the
    // next ones need no lock.
    do {
        ahead.records_ahead -= ahead.ready.front().result.first_handed;
        qs.taken.push_back(std::move(ahead.ready.front()));
        ahead.ready.pop_front();
        // A result with nothing to build may have been taken unclaimed.
        if (ahead.claimed > 0) --ahead.claimed;
    } while (!ahead.ready.empty() && ahead.ready.front().built);
    // Wake the reader once half its room is free again.
    if (ahead.producer_waiting && ahead.ready.size() <= ahead.depth / 2 &&
        ahead.records_ahead <= ahead.most_records_ahead / 2)
        ahead.changed.notify_all();
    guard.unlock();
    take_front(qs.taken, result);
}

// Results a waiting consumer is woken for.
constexpr size_t consumer_batch = 32;

// Results waiting for the consumer that show it falls behind the reader.
size_t builder_start(size_t depth) { return std::max<size_t>(depth / 4, 1); }

void read_ahead_loop(query_stream& qs) {
    query_stream::read_ahead& ahead = *qs.ahead;
    const bool has_builder = ahead.builder.joinable();
    try {
        while (qs.next_query < qs.queries->size()) {
            query_result result;
            compute_next_result(qs, result);
            std::unique_lock<std::mutex> guard(ahead.lock);
            while (!ahead.stop && (ahead.ready.size() >= ahead.depth ||
                                   (!ahead.ready.empty() &&
                                    ahead.records_ahead >= ahead.most_records_ahead))) {
                ahead.producer_waiting = true;
                // The builder must not sleep while the reader waits.
                if (ahead.builder_waiting && ahead.claimed < ahead.ready.size()) ahead.work.notify_one();
                if (ahead.consumer_waiting) ahead.changed.notify_all();
                ahead.changed.wait(guard);
            }
            ahead.producer_waiting = false;
            if (ahead.stop) return;
            // Reads built already count against the room ahead as much as
            // records still to build.
            const bool built = result.pending.empty();
            ahead.records_ahead += result.first_handed;
            ahead.ready.push_back(query_stream::read_ahead::ready_result{std::move(result), built, nullptr});
            // A result with nothing to build is claimed at once when every
            // one before it is.
            if (built && ahead.claimed + 1 == ahead.ready.size()) ++ahead.claimed;
            // A waiting consumer is woken for a batch of results, not for
            // each one: every wake-up costs both threads.
            if (ahead.consumer_waiting &&
                (ahead.ready.size() >= std::min(consumer_batch, ahead.depth) ||
                 qs.next_query >= qs.queries->size()))
                ahead.changed.notify_all();
            // The builder helps only a consumer that falls behind; one that
            // keeps up builds the reads itself, with no hand-off.
            if (has_builder && ahead.builder_waiting && ahead.claimed < ahead.ready.size() &&
                ahead.ready.size() >= builder_start(ahead.depth))
                ahead.work.notify_one();
        }
    } catch (...) {
        std::lock_guard<std::mutex> guard(ahead.lock);
        ahead.failure = std::current_exception();
        ahead.changed.notify_all();
    }
    std::lock_guard<std::mutex> guard(ahead.lock);
    ahead.reading_done = true;
    ahead.changed.notify_all();
    ahead.work.notify_one();
}

// Builds the reads of the results ahead of the one taken, one result at a
// time, the first not started: a consumer that catches up builds the next
// ones itself instead of waiting for them.
void builder_loop(query_stream& qs) {
    query_stream::read_ahead& ahead = *qs.ahead;
    std::unique_lock<std::mutex> guard(ahead.lock);
    for (;;) {
        while (!ahead.stop && ahead.claimed >= ahead.ready.size()) {
            ahead.builder_waiting = true;
            ahead.work.wait(guard);
        }
        ahead.builder_waiting = false;
        if (ahead.stop) return;
        // Entries of a deque stay where they are while others are added at
        // the back or taken from the front; this one is taken only once built.
        query_stream::read_ahead::ready_result& entry = ahead.ready[ahead.claimed++];
        if (entry.built) continue;  // nothing to build
        guard.unlock();
        build_claimed(ahead, entry);
        guard.lock();
        entry.built = true;
        if (ahead.consumer_waiting && &entry == &ahead.ready.front()) ahead.changed.notify_all();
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
        ahead->work.notify_all();
        // Either may be missing where starting the other failed.
        if (ahead->worker.joinable()) ahead->worker.join();
        if (ahead->builder.joinable()) ahead->builder.join();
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

void start_read_ahead(query_stream& qs, size_t depth, bool builder, size_t most_records) {
    if (qs.ahead || depth == 0) return;
    qs.ahead = std::make_unique<query_stream::read_ahead>();
    qs.ahead->depth = depth;
    qs.ahead->most_records_ahead = most_records;
    qs.ahead->path = file_path(*qs.file);
    qs.ahead->header = qs.file->names;
    if (builder) qs.ahead->builder = start_thread(builder_loop, std::ref(qs));
    qs.ahead->worker = start_thread(read_ahead_loop, std::ref(qs));
}

void next_query_result(query_stream& qs, int32_t ref_id, int32_t site, aligned_reads& alignments) {
    query_result result;
    take_next_result(qs, result);
    if (result.ref_id != ref_id || result.site != site)
        throw fatal_error(message::query_mismatch(ref_id, site, result.ref_id, result.site));
    alignments = std::move(result.alignments);
}

uint64_t records_read_at_finish(const query_stream& qs, size_t query) {
    return qs.finish_counts[query - qs.finish_base];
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
        at = std::max(at, safe_start(*qs.index, query.ref_id, position_past(query.site, window)) >> 16);
    }
    return jumps > 0 && skipped < size && (size - skipped) / jumps < (uint64_t{4} << 20);
}

}  // namespace

std::shared_ptr<reading_threads> make_reading_threads(unsigned count) {
    auto threads = std::make_shared<reading_threads>(static_cast<int>(count));
    if (!threads->pool.pool) return nullptr;
    return threads;
}

void inflate_with(query_stream& qs, const std::shared_ptr<reading_threads>& threads,
                  bool short_queue) {
    if (!threads || qs.threads) return;
    qs.threads = threads;
    use_thread_pool(*qs.file, short_queue ? threads->short_queue : threads->pool);
}

void decode_in_chunks(query_stream& qs, const std::shared_ptr<chunk_decoders>& decoders,
                      const chunk_plan& plan) {
    if (!qs.index || qs.threads) return;
    // Past the windows of the last queries reading ends soon: what follows
    // is read in order, not decoded ahead and thrown away. The sites of the
    // queries that keep reads are for the decoders to build the reads that
    // cover them.
    chunk_plan planned = plan;
    uint64_t last = 0;
    // Two windows (of up to 2^30 bases each, in a CSI index), within the positions there are.
    const int32_t windows =
        static_cast<int32_t>(std::min<int64_t>(int64_t{2} << qs.index->window_shift, INT32_MAX));
    auto sites = std::make_shared<std::vector<std::vector<int32_t>>>();
    for (const auto& query : *qs.queries) {
        if (!is_queried(query.ref_id, query.site)) continue;
        last = std::max(last, safe_start(*qs.index, query.ref_id, position_past(query.site, windows)));
        if (query.skip) continue;
        const size_t ref = static_cast<size_t>(query.ref_id);
        if (ref >= sites->size()) sites->resize(ref + 1);
        (*sites)[ref].push_back(query.site);
    }
    planned.stop = std::min(planned.stop, last);
    for (auto& of_ref : *sites) {
        std::sort(of_ref.begin(), of_ref.end());
        of_ref.erase(std::unique(of_ref.begin(), of_ref.end()), of_ref.end());
    }
    planned.kept_sites = std::move(sites);
    read_in_chunks(*qs.file, record_starts(*qs.index), decoders, planned);
}

std::vector<std::unique_ptr<query_stream>> open_plain_streams(
    std::vector<sample_file_ptr>& files, size_t count,
    const std::shared_ptr<const std::vector<scheduled_query>>& queries, unsigned threads) {
    std::vector<std::unique_ptr<query_stream>> streams(count);
    run_tasks(count, threads, [&](size_t s) {
        streams[s] = open_query_stream(std::move(files[s]), queries, true);
    });
    for (const auto& stream : streams) warn_about_unfit_index(*stream);
    return streams;
}

void read_streams_ahead(std::vector<std::unique_ptr<query_stream>>& streams, unsigned threads) {
    const size_t count = streams.size();
    const unsigned share = threads / static_cast<unsigned>(std::max<size_t>(count, 1));
    // How each stream is inflated ahead of reading. A stream that jumps often
    // inflates on its own thread: blocks inflated ahead would mostly be
    // thrown away at the next jump, which costs more CPU than the wall time
    // it saves. A BAM file with its index is decoded in chunks cut where the
    // index says records start; without one, the library's pool inflates its
    // blocks; a CRAM file gets only a few containers decoded ahead, each one
    // many blocks' worth.
    enum class ahead { none, chunks, pool };
    std::vector<ahead> inflating(count, ahead::none);
    run_tasks(count, threads, [&](size_t s) {
        if (share < 2 || jumps_often(*streams[s])) return;
        inflating[s] = streams[s]->index ? ahead::chunks : ahead::pool;
    });
    const unsigned helpers = threads - static_cast<unsigned>(count);
    const auto used = [&](ahead kind) {
        return std::find(inflating.begin(), inflating.end(), kind) != inflating.end();
    };
    const std::shared_ptr<reading_threads> pool = used(ahead::pool) ? make_reading_threads(helpers) : nullptr;
    const std::shared_ptr<chunk_decoders> decoders = used(ahead::chunks) ? make_chunk_decoders(helpers) : nullptr;
    for (size_t s = 0; s < count; ++s) {
        query_stream& stream = *streams[s];
        if (inflating[s] == ahead::chunks) {
            // Enough chunks for every decoder even in a small file, none
            // much over 128 kB where the index allows, and 512 kB of the file
            // ahead for each decoder of the stream's share and two more.
            chunk_plan plan;
            plan.chunk_bytes = std::clamp<uint64_t>(file_size(*stream.file) / (8 * uint64_t{helpers}), 1,
                                                    uint64_t{1} << 17);
            plan.bytes_ahead = (helpers / count + 2) * (uint64_t{1} << 19);
            decode_in_chunks(stream, decoders, plan);
        }
        if (inflating[s] == ahead::pool) inflate_with(stream, pool, stream.file->cram);
        if (share >= 2) start_read_ahead(stream, 256, share >= 3);
    }
}

std::vector<std::unique_ptr<query_stream>> open_sample_streams(
    std::vector<sample_file_ptr>& files, size_t count,
    const std::shared_ptr<const std::vector<scheduled_query>>& queries, unsigned threads) {
    auto streams = open_plain_streams(files, count, queries, threads);
    read_streams_ahead(streams, threads);
    return streams;
}

}  // namespace phasing
