// The steps by which one sample collects a stretch of a chromosome's pairs,
// and what it hands the stages after each. With a thread for each step, a
// stretch goes through them one round after another: its query results are
// fetched in order; the reads each pair records are picked, in chunks of
// pairs side by side, and the results' reads let go (a pair keeps only what
// it records); the parts of the sample's reads take them in, side by side,
// the first part marking the pileups too; then the parts' final links are
// gathered. On fewer threads, one task takes all the steps pair by pair.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "chromosome_sites.h"
#include "link_table.h"
#include "read_collection.h"
#include "reads/query_stream.h"
#include "tally.h"

namespace linkphase {

using namespace phasing;

// What one sample hands the stages after a stretch: the tallies of its
// pairs, and the links that became final (the later samples' found by key
// through `link_slots`, 1 + a place in `links` by open addressing, 0 free).
// The stages read the letters at a final link's sites from the sample's
// pileups while later stretches are collected: no later pair reads at
// those sites, so those letters are final too, and the later pairs write
// elsewhere.
struct stretch_result {
    std::vector<tally> pair_tallies;
    std::vector<ready_link> links;
    std::vector<uint32_t> link_slots;
};

// The counts of the link with this key among a sample's final links, or
// null (the result indexed, as every sample but the first is).
const link_counts* counts_of_link(const stretch_result& result, uint64_t key);

// What one part of a sample's reads hands over after a stretch: the links
// that became final there, and the sum of their counts.
struct part_links {
    std::vector<ready_link> links;
    int64_t sum = 0;
};

// What one sample gathers on the current chromosome, stretch by stretch.
// What it keeps of a stretch lies in rings, each place for the stretches
// of one number modulo the ring's size: with a thread for each step, the
// steps of four stretches overlap, each a round behind the one before
// (fetched, recorded, taken in, gathered), and the stages read the results
// of a fifth; on fewer threads, one stretch is collected while the stages
// read the one before.
struct sample_work {
    std::unique_ptr<query_stream> stream;
    chromosome_collection collection;
    std::vector<std::vector<pair_take>> takes;          // to the taking in
    std::vector<std::vector<read_counts>> chunk_counts; // by chunk of pairs, to the gathering
    std::vector<std::vector<part_links>> parts;         // by part, to the gathering
    std::vector<stretch_result> results;                // to the stages
    std::vector<std::vector<uint32_t>> chunk_slots;     // room, by chunk
};

// The place of stretch `number` in a ring.
template <typename T>
T& ring_place(std::vector<T>& ring, size_t number) {
    return ring[number % ring.size()];
}

// The pairs [begin, end) of one stretch, and where the steps find them.
struct stretch_place {
    size_t number = 0;
    size_t begin = 0;
    size_t end = 0;
    const chromosome_sites* sites = nullptr;
    const collection_source* source = nullptr;
};

// Sets the sample up before each chromosome: its steps apart or not, and
// `chunks` chunks of pairs (none: the pairs are recorded as they are
// fetched).
void start_stretches(sample_work& work, bool steps_apart, size_t chunks);
// Frees what the sample kept of a chromosome.
void end_stretches(sample_work& work);

// The steps, in order. Fetching calls `shown` after each pair when given;
// with `recording`, it records each pair's reads too, with that filter, as
// soon as the pair is fetched (in place of record_chunk).
void fetch_stretch(sample_work& work, const stretch_place& stretch, const read_filter* recording,
                   const std::function<void(size_t pair)>& shown);
void record_chunk(sample_work& work, const stretch_place& stretch, size_t chunk,
                  const read_filter& filter);
void enter_stretch(sample_work& work, const stretch_place& stretch, size_t part,
                   const read_filter& filter, int32_t ref_id, int32_t max_distance);
void gather_stretch(sample_work& work, const stretch_place& stretch, bool first_sample,
                    read_accounting& accounting);
// All the steps on one thread, pair by pair (the reads in one part).
void collect_stretch(sample_work& work, const stretch_place& stretch, bool first_sample,
                     read_accounting& accounting, int32_t ref_id, int32_t max_distance,
                     const std::function<void(size_t pair)>& shown);

}  // namespace linkphase
