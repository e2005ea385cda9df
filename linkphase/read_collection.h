// Reads of one sample at one site pair: the pair's two-site tally, the
// per-read records for long-range links and the per-site pileups.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "aligned_bases.h"
#include "chromosome_sites.h"
#include "compact_tally.h"
#include "link_table.h"
#include "pileup_maps.h"
#include "reads/query_shares.h"
#include "reads/query_stream.h"
#include "read_counts.h"
#include "reads_in_flight.h"
#include "tally.h"

namespace linkphase {

using namespace phasing;

// An alignment of a query result that the pair records: kept by the filter,
// no insertion, a first or second mate, and a start closer to the first site
// than the distance limit; with what it shows at the two sites ('\0' for
// nothing) and what entering the pair reads of it, so that a take may let
// its reads go before it is entered (its names then point at copies).
// Entering only reads it, so that the parts of a sample's reads may enter
// one take side by side.
// The runs taken ahead hold one for every read at every pair they record
// it at, for every sample: 40 bytes, the flags in bits.
struct recorded_alignment {
    std::string_view name;  // the alignment's, or the take's copy
    uint64_t hash = 0;      // of the name
    int32_t mate_ref_id = -1;
    int32_t mate_position = -1;
    int32_t other_position = -1;  // of the read's other alignments, as the read gives it
    char first_base = 0;
    char second_base = 0;
    bool first_mate : 1;
    bool reaches_both : 1;  // starts closer than the distance limit to both sites
    bool mate_clipped : 1;  // as the read gives it
    bool lists_others : 1;  // as the read gives it
    // No bases at all (no sequence, as secondary alignments are written):
    // it shows nothing at any site, so the reads do not take it in.
    bool no_bases : 1;

    recorded_alignment()
        : first_mate(false), reaches_both(false), mate_clipped(false), lists_others(false),
          no_bases(false) {}
};
static_assert(sizeof(recorded_alignment) <= 40, "a recorded alignment in 40 bytes");
// With `filter`, reads it leaves out are not recorded; with `counts`, every
// alignment is counted as used or under the reason it is left out (first
// mates as counted, second mates as kept for the links); with `sources`,
// the read each recorded alignment comes from, at the same place.
void recorded_alignments(const aligned_reads& alignments,
                         int32_t first_site, int32_t second_site, int32_t max_distance,
                         const read_filter* filter, read_counts* counts,
                         std::vector<recorded_alignment>& recorded,
                         std::vector<const aligned_read*>* sources = nullptr);

// What one sample keeps of a chromosome while its pairs are collected in
// order. A pair is taken in two steps, which may run on two threads, one
// pair behind the other: its query result is taken (take_pair), which fills
// in the pileups, the letters seen at each site (as the link test reads
// them); then the reads take it in (enter_pair), which changes the reads
// that may still show more and the links not yet final. Each step keeps to
// its own fields; the stages read the letters at the sites of final links
// meanwhile, which no later pair changes.
struct chromosome_collection {
    // Taking the results.
    std::vector<uint8_t> pileups;  // by slot: bit 0-3 for A, C, G, T
    size_t next_query = 0;         // number of the next query result to take
    std::vector<uint32_t> first_mate_slots;  // room for the tally's table of names
    // The reads.
    reads_in_flight reads;
    link_table links;
    // Per pool, the record count at which its last result taken finished, and
    // how many of its queries that give results are still to come in the run.
    std::array<uint64_t, 4> pool_finish{};
    std::array<size_t, 4> pool_left{};
    size_t chromosome_query = 0;  // number of the chromosome's first query
    // The reads may be split into parts by their names' hashes, each part
    // with a collection of its own (entered side by side, each pair by every
    // part); this one takes in the names of part `part` of `parts`. A link
    // belongs to one part too, by its key: the changes a part's reads make
    // to the other parts' links wait in lists, by the parity of the stretch
    // being entered (`stretch`) and by part, until those parts take them.
    uint32_t part = 0;
    uint32_t parts = 1;
    size_t stretch = 0;
    std::array<std::vector<std::vector<link_update>>, 2> link_outboxes;
    std::vector<uint32_t> numbers;  // room for the numbers of a pair's reads in flight
};

// The part, of `parts`, of a name with this hash.
inline uint32_t name_part(uint64_t hash, uint32_t parts) {
    return static_cast<uint32_t>((((hash >> 32) & 0xffff) * parts) >> 16);
}
// Whether a name with this hash belongs to the collection's part.
inline bool in_part(const chromosome_collection& collection, uint64_t hash) {
    return collection.parts == 1 || name_part(hash, collection.parts) == collection.part;
}

// What a pair's query gave, from taking it to the reads taking it in: the
// result's reads (kept until then) and those the pair records.
struct pair_take {
    aligned_reads alignments;
    std::vector<recorded_alignment> recorded;
    // With `with_sources` (a take entered on the thread that took it, in
    // one part, before its reads go): the read of each recorded alignment,
    // on which entering notes the number of the read in flight, so that the
    // next pairs holding it find it without a lookup by name.
    bool with_sources = false;
    std::vector<const aligned_read*> sources;
    uint64_t finish = 0;  // records read when it finished
    bool queried = false;
    bool lists_others = false;  // an alignment with bases that it records lists other alignments
    // The letters its recorded alignments show at the pair's two sites, as
    // the pileups keep them (bit 0-3 for A, C, G, T): worked out while the
    // alignments are at hand, so that filling the pileups, on another
    // thread in runs of pairs, need not read them again.
    uint8_t first_letters = 0;
    uint8_t second_letters = 0;
    // With the recorded alignments grouped by the part of their names (in
    // order within each part): where each part's begin, and the end.
    std::vector<uint32_t> part_starts;
};

// Groups the take's recorded alignments by the part of their names, one of
// `parts`, so that each part enters only its own.
void group_by_part(pair_take& take, uint32_t parts);

// Where the reads of a chromosome can be read again from the start: from
// the start of the file, or, where the file was read in runs of pairs with
// its index, from where the chromosome's first run started, with each
// pool's open query as the whole stream has it there.
struct collection_source {
    std::string bam_path;
    std::shared_ptr<const std::vector<scheduled_query>> queries;
    const std::vector<site_pair>* pairs = nullptr;
    int32_t max_distance = 0;
    std::optional<pool_state> chromosome_start;
};

// Sets up the collection of a chromosome whose first query is number
// `first_query` of the run's list.
void start_chromosome(chromosome_collection& collection, const chromosome_sites& sites,
                      size_t first_query);

// A pair is collected in two steps, in this order for each sample's pairs.
// take_pair gives the pair's tally from the sample's next query result (empty,
// the map's "NN" = 0, when no first mate qualifies, or for a pair that is not
// queried, which leaves the stream where it stands) and fills in `take`; a
// stream whose next query is another one fails with the internal error
// message::query_mismatch. With `accounting`, its filter leaves reads out and
// its counts say what became of every read. enter_pair then has the reads and
// links take in what the pair's reads show (with `filter` for any reading
// again). A name whose fingerprint is among those of the reads that left is
// looked for by reading the chromosome again from `source`; when an earlier
// query holds it, the read has come back: it is recovered by a further reading,
// and from then on no read of the chromosome leaves. (The tests hold the
// collection before this one, which kept every read to the chromosome's end,
// and compare the two.)
compact_tally take_pair(query_stream& stream, size_t pair_index, const chromosome_sites& sites,
                        chromosome_collection& collection, const collection_source& source,
                        read_accounting* accounting, pair_take& take);
// take_pair in two steps, for a caller that takes results apart from the
// collection: the result of query number `query` (the pair's), with
// `slots` as room for the tally's table of names; then the letters of the
// pair's recorded reads added to the collection's pileups.
compact_tally take_query_result(query_stream& stream, size_t query, const site_pair& pair,
                                int32_t max_distance, read_accounting* accounting,
                                std::vector<uint32_t>& slots, pair_take& take);
void add_pileups(chromosome_collection& collection, const chromosome_sites& sites,
                 size_t pair_index, const pair_take& take);
// Names of recorded alignments kept apart from their reads, in blocks that
// never move, for takes that are entered after their reads have gone (on
// another thread, say). A read's name is copied once while it stays among
// the recent names, found by its hash in a table of one place per hash
// (a read is recorded at pairs close together): a name that a later one
// pushed out is copied again, which costs room, not the result.
constexpr size_t recent_names = 4096;
struct recorded_names {
    std::vector<std::unique_ptr<char[]>> blocks;
    size_t used = 0;  // bytes of the last block
    std::vector<std::pair<uint64_t, std::string_view>> recent;  // by hash % recent_names
};
// Points the names of the take's recorded alignments at copies in `names`,
// made for the names it holds no copy of yet, and lets the take's reads go.
void keep_recorded_names(pair_take& take, recorded_names& names);
void enter_pair(chromosome_collection& collection, size_t pair_index,
                const chromosome_sites& sites, const collection_source& source,
                const read_filter* filter, const pair_take& take);

// Lets go every read that no later query can show again, whose mates are
// both seen or can no longer show (a mate not seen whose CIGAR clips it
// enough to be aligned elsewhere may show again anywhere, once the file
// has shown SA tags on the chromosome), and whose other
// alignments that its SA tags list on the chromosome can no longer show
// either: `next_pair` is the first pair still to be
// collected, `ref_id` the chromosome's reference.
void let_reads_go(chromosome_collection& collection, const chromosome_sites& sites,
                  size_t next_pair, int32_t ref_id, int32_t max_distance);

}  // namespace linkphase
