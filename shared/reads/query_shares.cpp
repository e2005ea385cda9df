#include "reads/query_shares.h"

#include <algorithm>

#include "fatal_error.h"
#include "htslib_file.h"
#include "reads/index_windows.h"
#include "query_stream_steps.h"
#include "record_fields.h"

namespace phasing {

namespace {

// Records whose places a share started from a guess notes: the pools from
// the guess and from the exact start come to stand alike within a few.
constexpr size_t places_to_replay = 64;

// The index's offset for a query: no record before it reaches the query.
uint64_t start_of(const query_stream& stream, size_t query) {
    const scheduled_query& q = (*stream.queries)[query];
    return safe_start(*stream.index, q.ref_id, q.site);
}

// The file's bytes up to the index's offset for a query: its compressed
// bytes before the block, and a quarter of the bytes before it in the block
// (about what they take compressed).
uint64_t bytes_before(const query_stream& stream, size_t query) {
    const uint64_t offset = start_of(stream, query);
    return (offset >> 16) + ((offset & 0xffff) >> 2);
}

// Whether place a comes before place b in the files' order (by reference,
// then position), both on mapped references.
bool comes_before(int32_t ref_a, int32_t position_a, int32_t ref_b, int32_t position_b) {
    return ref_a != ref_b ? ref_a < ref_b : position_a < position_b;
}

size_t window_of(const query_stream& stream, size_t query) {
    return static_cast<size_t>((*stream.queries)[query].site) >> stream.index->window_shift;
}

// Moves pool `pool` on over one record as the stream does (feed_record): a
// query finishes at a record after its region, which it uses up, and keeps
// one that overlaps it when its result is wanted. The query that keeps the
// record, or SIZE_MAX.
size_t step_pool(const std::vector<scheduled_query>& queries, const share_bounds& bounds,
                 pool_state& pools, const record_place& place, size_t pool) {
    const size_t open = pools[pool];
    if (open >= queries.size()) return SIZE_MAX;
    const scheduled_query& query = queries[open];
    switch (classify(place.ref_id, place.position, place.end_position, query.ref_id, query.site)) {
        case region_state::before:
            return SIZE_MAX;
        case region_state::overlaps:
            return wanted(queries, bounds.begin, bounds.end, open) ? open : SIZE_MAX;
        case region_state::after:
            pools[pool] = next_of_pool(queries, pool, open + 1);
            return SIZE_MAX;
    }
    return SIZE_MAX;
}

// Each pool's open query guessed where reading stands at an offset whose
// first record is at `first`, with `before` the index's last window before
// that offset: a query before the record's place is taken as finished, but
// none past that window, as no record before the offset starts there
// (`from`: the first query taken as open). At the start of a target of
// targeted sequencing, the sites before its first read were taken as
// finished, and every share was read again.
pool_state guessed_pools(const query_stream& qs, const std::optional<window_before>& before,
                         record_place first, size_t& from) {
    if (before && before->end < first.position) first.position = static_cast<int32_t>(before->end);
    const auto& queries = *qs.queries;
    from = static_cast<size_t>(
        std::partition_point(queries.begin(), queries.end(),
                             [&](const scheduled_query& q) {
                                 return comes_before(q.ref_id, q.site, first.ref_id, first.position);
                             }) -
        queries.begin());
    pool_state pools{};
    for (size_t pool = 0; pool < 4; ++pool) pools[pool] = next_of_pool(qs, pool, from);
    return pools;
}

// Records a lead-in reads at most.
constexpr size_t most_lead_in = 65536;

// At the start of an island of reads (none before the offset starts in the
// windows up to its first record's), the whole stream may still hold
// queries of the island before open: those past its last reads, each of
// which a record of this island finishes, using it up. The pools are then
// guessed where the last window before the offset starts, and moved on over
// its records, as the whole stream moves them, up to the offset, where the
// file then stands. Nothing where that does not come to stand there.
std::optional<pool_state> led_in(query_stream& qs, uint64_t offset, uint64_t from_offset) {
    try {
        if (!seek_offset(*qs.file, from_offset)) return std::nullopt;
        record_place place;
        if (!read_record(*qs.file) || !place_of(*qs.file->record, place)) return std::nullopt;
        size_t unused = 0;
        pool_state pools =
            guessed_pools(qs, last_window_before(*qs.index, place.ref_id, from_offset), place, unused);
        for (size_t records = 0; records < most_lead_in; ++records) {
            // Only where the pools stand counts here, not what they keep.
            for (size_t pool = 0; pool < 4; ++pool) step_pool(*qs.queries, {}, pools, place, pool);
            const uint64_t next = tell_offset(*qs.file);
            if (next == offset) return pools;
            if (next > offset) return std::nullopt;
            if (!read_record(*qs.file) || !place_of(*qs.file->record, place)) return std::nullopt;
        }
    } catch (const fatal_error&) {
    }
    return std::nullopt;
}

}  // namespace

bool shares_fit(const std::vector<std::unique_ptr<query_stream>>& streams) {
    for (const auto& stream : streams)
        if (!stream->index || stream->file->cram || stream->records_read != 0 || stream->ahead ||
            stream->threads)
            return false;
    if (streams.empty()) return false;
    const auto& queries = *streams.front()->queries;
    for (size_t i = 0; i < queries.size(); ++i) {
        if (!is_queried(queries[i].ref_id, queries[i].site)) return false;
        if (i > 0 && comes_before(queries[i].ref_id, queries[i].site, queries[i - 1].ref_id,
                                  queries[i - 1].site))
            return false;
    }
    return true;
}

std::vector<size_t> share_starts(const std::vector<std::unique_ptr<query_stream>>& streams,
                                 size_t first, const std::vector<size_t>& targets) {
    std::vector<size_t> starts{first};
    if (streams.empty()) return starts;
    const query_stream& lead = *streams.front();
    const auto& queries = *lead.queries;
    // Each start lies past the one before in every file: a share then
    // never starts where the share before it starts.
    std::vector<uint64_t> last(streams.size(), 0);
    // A share starts only where the first record is in its first query's
    // window: past windows without records, the guess would take every
    // query there as finished, which the whole stream ends one record each.
    const auto placeable = [&](size_t q) {
        if (queries[q].ref_id == queries[q - 1].ref_id && window_of(lead, q) == window_of(lead, q - 1))
            return false;
        for (size_t s = 0; s < streams.size(); ++s) {
            const query_stream& stream = *streams[s];
            if (start_of(stream, q) <= last[s] ||
                promised_window(*stream.index, queries[q].ref_id, queries[q].site) !=
                    static_cast<int64_t>(window_of(stream, q)))
                return false;
        }
        return true;
    };
    size_t q = first + 1;
    for (const size_t target : targets) {
        q = std::max(q, target);
        while (q < queries.size() && !placeable(q)) ++q;
        if (q >= queries.size()) break;
        for (size_t s = 0; s < streams.size(); ++s) last[s] = start_of(*streams[s], q);
        starts.push_back(q++);
    }
    return starts;
}

std::vector<size_t> share_targets(const std::vector<std::unique_ptr<query_stream>>& streams,
                                  size_t first, size_t end, const share_sizes& sizes) {
    std::vector<size_t> targets;
    if (streams.empty() || first + 1 >= end) return targets;
    const auto compressed = [&](size_t query) {
        uint64_t sum = 0;
        for (const auto& stream : streams) sum += bytes_before(*stream, query);
        return sum;
    };
    const uint64_t base = compressed(first);
    const uint64_t last = compressed(end - 1);
    const uint64_t whole = last > base ? last - base : 0;
    const uint64_t bytes =
        std::clamp<uint64_t>(whole / std::max<size_t>(sizes.shares, 1), 1, sizes.most);
    uint64_t next = bytes;
    for (size_t q = first + 1; q < end; ++q) {
        const uint64_t at = compressed(q);
        if (at < base + next) continue;
        targets.push_back(q);
        next = at - base + bytes;
    }
    return targets;
}

uint64_t share_bytes(const query_stream& stream, const share_bounds& bounds) {
    const size_t queries = stream.queries->size();
    if (bounds.begin >= bounds.end || bounds.begin >= queries) return 0;
    // To where the next share starts; the last one's, to its last query's window.
    const uint64_t begin = bytes_before(stream, bounds.begin);
    const uint64_t end = bytes_before(stream, std::min(bounds.end, queries - 1));
    return end > begin ? end - begin : 0;
}

share open_share(const query_stream& whole, const share_bounds& bounds,
                 const std::optional<pool_state>& state) {
    share opened;
    opened.stream = std::make_unique<query_stream>();
    query_stream& qs = *opened.stream;
    qs.file = reopen_bam(*whole.file);
    qs.last_place.ref_id = 0;
    qs.queries = whole.queries;
    qs.index = whole.index;
    qs.share = true;
    qs.wanted_begin = bounds.begin;
    qs.wanted_end = bounds.end;
    qs.next_query = bounds.begin;
    mark_unsorted_warned(*qs.file);
    if (bounds.end < qs.queries->size()) {
        qs.watching = true;
        qs.watch_offset = start_of(qs, bounds.end);
    }
    qs.finish_base = bounds.begin;
    if (bounds.first) {
        qs.finish_counts.assign(bounds.end - bounds.begin, 0);
        for (size_t pool = 0; pool < 4; ++pool) qs.pool_next[pool] = next_of_pool(qs, pool, 0);
    } else {
        const uint64_t offset = start_of(qs, bounds.begin);
        if (offset == 0 || !seek_offset(*qs.file, offset)) throw share_unfit{};
        // The queries a guess takes as finished end, in the whole stream,
        // at the first record here: none before it reaches them.
        qs.finish_counts.assign(bounds.end - bounds.begin, offset);
        qs.record_offset = offset;
        if (state) {
            qs.pool_next = *state;
        } else {
            // The first record there tells how far the whole stream has come:
            // a query before its place is taken as finished.
            if (!read_record(*qs.file) || !place_of(*qs.file->record, qs.place)) throw share_unfit{};
            const scheduled_query& aimed = (*qs.queries)[bounds.begin];
            if (qs.place.ref_id != aimed.ref_id ||
                (qs.place.position >> qs.index->window_shift) >
                    promised_window(*qs.index, aimed.ref_id, aimed.site))
                throw share_unfit{};
            const record_place first = qs.place;
            const auto before = last_window_before(*qs.index, first.ref_id, offset);
            size_t from = 0;
            qs.pool_next = guessed_pools(qs, before, first, from);
            if (before && before->offset != 0 && before->end < first.position) {
                // A lead-in that came to stand at the offset reads on into
                // the share's first record; else reading goes back there.
                const auto pools = led_in(qs, offset, before->offset);
                if (pools) qs.pool_next = *pools;
                if ((!pools && !seek_offset(*qs.file, offset)) || !read_record(*qs.file) ||
                    !place_of(*qs.file->record, qs.place) || qs.place.ref_id != first.ref_id ||
                    qs.place.position != first.position)
                    throw share_unfit{};
            }
            // The share's queries that the guess takes as finished hold none
            // of its records (none before the first one reaches them): their
            // results are empty from the start, not looked for to the end.
            for (size_t q = bounds.begin; q < std::min(from, bounds.end); ++q)
                if (wanted(qs, q)) qs.finished[q];
            qs.record_pending = true;
            qs.last_place = qs.place;
            qs.places_to_note = places_to_replay;
        }
    }
    opened.start.pools = qs.pool_next;
    return opened;
}

std::optional<pool_state> finish_share(share& opened) {
    query_stream& qs = *opened.stream;
    while (qs.watching && !qs.at_end) read_on(qs);
    opened.start.places_to_end = qs.at_end && qs.noted_places.size() < qs.places_to_note;
    opened.start.places = std::move(qs.noted_places);
    return qs.watched;
}

bool start_agrees(const std::vector<scheduled_query>& queries, const share_bounds& bounds,
                  const share_start& start, const pool_state& exact) {
    // The pools from each start, record by record, as the stream moves them.
    pool_state guessed = start.pools;
    pool_state from_exact = exact;
    for (const record_place& place : start.places) {
        if (guessed == from_exact) return true;
        for (size_t pool = 0; pool < 4; ++pool)
            if (step_pool(queries, bounds, guessed, place, pool) !=
                step_pool(queries, bounds, from_exact, place, pool))
                return false;
    }
    // At the end of the file every open query finishes, keeping nothing more.
    return guessed == from_exact || start.places_to_end;
}

}  // namespace phasing
