#include "chunked_reading.h"

#include <htslib/bgzf.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

#include "read_recycling.h"
#include "record_fields.h"
#include "record_place.h"
#include "worker_pool.h"

namespace phasing {

namespace {

// The records of one chunk, decoded: kept copies one after the other, and
// after each record the virtual offset where the next starts.
struct decoded_chunk {
    uint64_t start = 0;
    uint64_t end = 0;
    record_words bytes;
    std::vector<uint64_t> ends;
    std::vector<std::shared_ptr<aligned_read>> reads;  // of each record, when built
    uint64_t reached = 0;  // after the last record decoded
    bool exact = false;    // decoded without a failure up to `end` exactly
    bool done = false;     // guarded by the reader's lock, as is `dropped`
    bool dropped = false;  // no longer wanted: not decoded when not started
};

}  // namespace

struct chunk_task {
    chunked_reader* reader = nullptr;
    std::shared_ptr<decoded_chunk> chunk;
};

struct chunk_decoders {
    std::mutex lock;
    std::condition_variable work;
    std::deque<chunk_task> queue;
    bool stop = false;
    std::vector<std::thread> threads;
    ~chunk_decoders();
};

struct chunked_reader {
    std::shared_ptr<chunk_decoders> decoders;  // outlives the reader
    std::string path;
    std::vector<uint64_t> record_starts;
    chunk_plan plan;
    // Open handles not in use, each with the decoding thread that used it
    // last; a decoder takes one for a chunk (its own last one, when there)
    // and gives it back, so that a file has no more open than chunks
    // decoded at once.
    std::vector<std::pair<size_t, BGZF*>> idle_handles;

    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::shared_ptr<decoded_chunk>> chunks;  // in file order, the first being taken
    std::vector<std::shared_ptr<decoded_chunk>> spare;  // taken, for their buffers
    uint64_t next_start = 0;  // of the chunk to plan next
    uint64_t bytes_ahead = 0; // compressed bytes of the chunks planned and not taken
    uint64_t ahead_now = 0;   // the most of them for now, growing to the plan's
    bool planning = true;     // false once no record start lies far enough after next_start
    size_t in_flight = 0;     // tasks handed to the decoders and not finished
    size_t words_seen = 0;    // of the largest chunk decoded, for the room of the next ones
    size_t records_seen = 0;
    bool consumer_waiting = false;
    // Whether the reader found the last chunk it took still being decoded:
    // then the decoders leave the reads to the reader's side, which has
    // time to spare, and decode the faster.
    bool decoders_behind = false;
    bool closing = false;

    // The reader's own: the chunk being taken and its next record.
    std::shared_ptr<decoded_chunk> current;
    size_t next_word = 0;
    size_t next_record = 0;
    uint64_t offset = 0;  // after the record taken last

    ~chunked_reader();
};

namespace {

// The compressed bytes from the block of virtual offset `start` to that of `end`.
uint64_t compressed_bytes(uint64_t start, uint64_t end) { return (end >> 16) - (start >> 16); }

// The first record start at least `chunk_bytes` compressed bytes after
// `start`; 0 when there is none.
uint64_t chunk_end(const chunked_reader& reader, uint64_t start) {
    const uint64_t block = start >> 16;
    const uint64_t least = (block + reader.plan.chunk_bytes) << 16;
    const auto found = std::lower_bound(reader.record_starts.begin(), reader.record_starts.end(), least);
    return found == reader.record_starts.end() ? 0 : *found;
}

// Plans chunks up to the window and hands them to the decoders; under the
// reader's lock.
void fill_window(chunked_reader& reader) {
    std::vector<chunk_task> tasks;
    while (reader.planning) {
        const uint64_t end = reader.next_start < reader.plan.stop ? chunk_end(reader, reader.next_start) : 0;
        if (end == 0) {
            reader.planning = false;
            break;
        }
        const uint64_t size = compressed_bytes(reader.next_start, end);
        if (!reader.chunks.empty() && reader.bytes_ahead + size > reader.ahead_now) break;
        reader.bytes_ahead += size;
        std::shared_ptr<decoded_chunk> chunk;
        if (reader.spare.empty()) {
            chunk = std::make_shared<decoded_chunk>();
        } else {
            // A chunk taken before, its buffers kept with their room.
            chunk = std::move(reader.spare.back());
            reader.spare.pop_back();
            chunk->bytes.clear();
            chunk->ends.clear();
            chunk->reads.clear();
            chunk->exact = false;
            chunk->done = false;
            chunk->dropped = false;
        }
        chunk->start = reader.next_start;
        chunk->end = end;
        chunk->reached = chunk->start;
        reader.next_start = end;
        reader.chunks.push_back(chunk);
        tasks.push_back(chunk_task{&reader, std::move(chunk)});
    }
    if (tasks.empty()) return;
    reader.in_flight += tasks.size();
    chunk_decoders& decoders = *reader.decoders;
    {
        std::lock_guard<std::mutex> guard(decoders.lock);
        for (auto& task : tasks) decoders.queue.push_back(std::move(task));
    }
    if (tasks.size() == 1) decoders.work.notify_one();
    else decoders.work.notify_all();
}

// Whether a record at `place` overlaps the region of a query at one of the
// sites: the first site after its position is the only one it can.
bool covers_a_site(const std::vector<std::vector<int32_t>>& sites, const record_place& place) {
    if (place.ref_id < 0 || static_cast<size_t>(place.ref_id) >= sites.size()) return false;
    const auto& of_ref = sites[static_cast<size_t>(place.ref_id)];
    const auto next = std::upper_bound(of_ref.begin(), of_ref.end(), place.position);
    return next != of_ref.end() && classify(place.ref_id, place.position, place.end_position, place.ref_id,
                                            *next) == region_state::overlaps;
}

// The read of the record when a query may keep it; null when it need not be
// built here (or cannot be: the reader then finds out why).
std::shared_ptr<aligned_read> read_if_kept(const std::vector<std::vector<int32_t>>* sites,
                                           const sam_hdr_t* header, const bam1_t& record) {
    record_place place;
    if (!sites || !place_of(record, place) || !covers_a_site(*sites, place)) return nullptr;
    std::shared_ptr<aligned_read> read = recycled_read();
    if (!build_read(record, place, header, *read)) return nullptr;
    return read;
}

// Decodes the chunk's records on `handle` (opened on first use; closed after
// a failure, whose state it would keep).
void decode(const std::string& path, const std::vector<std::vector<int32_t>>* sites,
            const sam_hdr_t* header, decoded_chunk& chunk, BGZF*& handle, bam1_t* record) {
    chunk.reached = chunk.start;
    if (!handle) handle = bgzf_open(path.c_str(), "r");
    if (!handle) return;
    bool failed = bgzf_seek(handle, static_cast<int64_t>(chunk.start), SEEK_SET) != 0;
    uint64_t at = chunk.start;
    // Memory that runs out here ends the chunk as a damaged record does:
    // the reader reads on in order from there, and finds it out itself.
    try {
        while (!failed && at < chunk.end) {
            if (bam_read1(handle, record) < 0) {
                failed = true;
                break;
            }
            keep_record(*record, chunk.bytes);
            chunk.reads.push_back(read_if_kept(sites, header, *record));
            at = static_cast<uint64_t>(bgzf_tell(handle));
            chunk.ends.push_back(at);
        }
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    chunk.reached = at;
    chunk.exact = !failed && at == chunk.end;
    if (failed) {
        bgzf_close(handle);
        handle = nullptr;
    }
}

void decoder_loop(chunk_decoders& decoders, size_t number) {
    bam1_t* record = bam_init1();
    for (;;) {
        chunk_task task;
        {
            std::unique_lock<std::mutex> guard(decoders.lock);
            while (!decoders.stop && decoders.queue.empty()) decoders.work.wait(guard);
            if (decoders.queue.empty()) break;
            task = std::move(decoders.queue.front());
            decoders.queue.pop_front();
        }
        chunked_reader& reader = *task.reader;
        decoded_chunk& chunk = *task.chunk;
        bool wanted;
        bool build;
        BGZF* handle = nullptr;
        {
            std::lock_guard<std::mutex> guard(reader.lock);
            wanted = !reader.closing && !chunk.dropped;
            build = !reader.decoders_behind;
            if (wanted && !reader.idle_handles.empty()) {
                auto& idle = reader.idle_handles;
                auto own = std::find_if(idle.begin(), idle.end(),
                                        [&](const std::pair<size_t, BGZF*>& entry) { return entry.first == number; });
                if (own == idle.end()) own = idle.end() - 1;
                handle = own->second;
                *own = idle.back();
                idle.pop_back();
            }
            // Room for a chunk as large as the largest so far: growing the
            // buffers on the way would copy them.
            try {
                chunk.bytes.reserve(reader.words_seen);
                chunk.ends.reserve(reader.records_seen);
                chunk.reads.reserve(reader.records_seen);
            } catch (const std::bad_alloc&) {
                // Only room made ahead: the chunk grows as it is decoded.
            }
        }
        if (wanted && record)
            decode(reader.path, build ? reader.plan.kept_sites.get() : nullptr, reader.plan.header, chunk,
                   handle, record);
        std::lock_guard<std::mutex> guard(reader.lock);
        if (handle) reader.idle_handles.emplace_back(number, handle);
        reader.words_seen = std::max(reader.words_seen, chunk.bytes.size());
        reader.records_seen = std::max(reader.records_seen, chunk.ends.size());
        chunk.done = true;
        --reader.in_flight;
        if ((reader.consumer_waiting && !reader.chunks.empty() && reader.chunks.front() == task.chunk) ||
            (reader.closing && reader.in_flight == 0))
            reader.changed.notify_all();
    }
    if (record) bam_destroy1(record);
}

// Drops the chunks planned, to be decoded or not; under the reader's lock.
void drop_chunks(chunked_reader& reader) {
    for (const auto& chunk : reader.chunks) chunk->dropped = true;
    reader.chunks.clear();
    reader.bytes_ahead = 0;
    reader.ahead_now = 0;
}

}  // namespace

chunk_decoders::~chunk_decoders() {
    {
        std::lock_guard<std::mutex> guard(lock);
        stop = true;
    }
    work.notify_all();
    for (auto& thread : threads) thread.join();
}

std::shared_ptr<chunk_decoders> make_chunk_decoders(unsigned count) {
    auto decoders = std::make_shared<chunk_decoders>();
    for (unsigned t = 0; t < count; ++t)
        decoders->threads.push_back(start_thread(decoder_loop, std::ref(*decoders), size_t{t}));
    return decoders;
}

chunked_reader::~chunked_reader() {
    {
        std::unique_lock<std::mutex> guard(lock);
        closing = true;
        drop_chunks(*this);
        while (in_flight > 0) changed.wait(guard);
    }
    for (const auto& idle : idle_handles) bgzf_close(idle.second);
}

void chunked_reader_closer::operator()(chunked_reader* reader) const { delete reader; }

chunked_reader_ptr start_chunked_reading(const std::string& path, uint64_t start,
                                         std::vector<uint64_t> record_starts,
                                         const std::shared_ptr<chunk_decoders>& decoders,
                                         const chunk_plan& plan) {
    chunked_reader_ptr reader(new chunked_reader);
    reader->decoders = decoders;
    reader->path = path;
    reader->record_starts = std::move(record_starts);
    reader->plan = plan;
    reader->plan.chunk_bytes = std::max<uint64_t>(plan.chunk_bytes, 1);
    reader->next_start = start;
    reader->offset = start;
    return reader;
}

bool take_chunked_record(chunked_reader& reader, bam1_t& record, std::shared_ptr<aligned_read>& built,
                         uint64_t& resume) {
    for (;;) {
        if (reader.current) {
            decoded_chunk& chunk = *reader.current;
            if (reader.next_record < chunk.ends.size()) {
                record = kept_record(chunk.bytes, reader.next_word);
                reader.next_word += kept_record_words(record);
                built = std::move(chunk.reads[reader.next_record]);
                reader.offset = chunk.ends[reader.next_record++];
                return true;
            }
            if (!chunk.exact) {
                // A failure, or a cut that was no record start: read on in
                // order from the last record decoded.
                resume = chunk.reached;
                return false;
            }
        }
        std::unique_lock<std::mutex> guard(reader.lock);
        if (reader.current) reader.spare.push_back(std::move(reader.current));
        // Planned only once records are asked for: a move before the
        // first record throws nothing away.
        fill_window(reader);
        // No chunk left, or one planned from a record start the chunk
        // before did not reach.
        if (reader.chunks.empty() || reader.chunks.front()->start != reader.offset) {
            resume = reader.offset;
            return false;
        }
        reader.decoders_behind = !reader.chunks.front()->done;
        while (!reader.chunks.front()->done) {
            reader.consumer_waiting = true;
            reader.changed.wait(guard);
            reader.consumer_waiting = false;
        }
        reader.current = std::move(reader.chunks.front());
        reader.chunks.pop_front();
        const uint64_t size = compressed_bytes(reader.current->start, reader.current->end);
        reader.bytes_ahead -= size;
        reader.ahead_now = std::min(reader.plan.bytes_ahead, std::max(2 * reader.ahead_now, size));
        reader.next_word = 0;
        reader.next_record = 0;
        fill_window(reader);
    }
}

uint64_t chunked_offset(const chunked_reader& reader) { return reader.offset; }

void move_chunked_reading(chunked_reader& reader, uint64_t offset) {
    reader.current.reset();
    reader.offset = offset;
    std::lock_guard<std::mutex> guard(reader.lock);
    drop_chunks(reader);
    reader.next_start = offset;
    reader.planning = true;
}

}  // namespace phasing
