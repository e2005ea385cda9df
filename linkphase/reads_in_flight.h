// One sample's reads of the current chromosome that may still show more of
// themselves: for each, the latest base each mate showed at each site (its
// marks), and what tells when it can leave. A read that leaves leaves only
// a fingerprint of its name behind, so that its coming back is noticed.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chromosome_sites.h"
#include "left_names.h"
#include "link_table.h"

namespace linkphase {

using namespace phasing;

struct read_mark {
    uint32_t slot = 0;  // the site
    char base = 0;      // the latest base the mate showed there
    bool second_mate = false;
};

// A field added here is reset in reuse_read (reads_in_flight.cpp) too.
struct read_in_flight {
    bool in_use = false;  // false for a number free to reuse
    // Set when the read is entered, and never the same twice for one
    // sample's reads (see next_admission); 0 while the number is free.
    uint64_t admission = 0;
    std::string name;
    uint64_t hash = 0;
    std::vector<read_mark> marks;  // in the order of their slots
    // The largest record count at which a query holding one of its records finished.
    uint64_t last_finish = 0;
    // By mate (first, second): whether a record was seen, and where the
    // latest one says its mate lies.
    bool seen[2] = {false, false};
    int32_t mate_ref[2] = {-1, -1};
    int32_t mate_position[2] = {0, 0};
    // The largest position of the read's other alignments on the chromosome
    // that its records' SA tags list, or -1: the read stays until no query
    // can show them.
    int32_t other_position = -1;
    // By mate: whether a record of it said that the other mate's CIGAR
    // clips it enough to be aligned elsewhere too.
    bool mate_clipped[2] = {false, false};
};

struct reads_in_flight {
    std::vector<read_in_flight> reads;  // by read number; numbers of gone reads are reused
    std::vector<uint32_t> free_numbers;
    std::vector<std::pair<uint32_t, uint32_t>> slots;  // read number + 1 (0 free), low hash bits
    size_t live = 0;
    // The names of the reads that left, as fingerprints of their hashes.
    left_names gone;
    // Once a read that left has come back: every read stays until the chromosome ends.
    bool keep_all = false;
    // Once a record taken in had an SA tag: the file lists other alignments.
    bool others_listed = false;
    // The admission of the next read entered. It carries over when the reads
    // are cleared or built again, so that a read's number noted with its
    // admission can be trusted only while that very read is in flight.
    uint64_t next_admission = 1;
};

uint64_t name_hash(std::string_view name);

// Start loading what `find_read` and `has_left` read for this hash, so that
// the lookups of a query's names overlap.
void prefetch_read(const reads_in_flight& reads, uint64_t hash);
void prefetch_has_left(const reads_in_flight& reads, uint64_t hash, bool part_start);
// The number of the read called `name`, or UINT32_MAX.
uint32_t find_read(const reads_in_flight& reads, std::string_view name, uint64_t hash);
// Enters a new read and returns its number.
uint32_t add_read(reads_in_flight& reads, std::string_view name, uint64_t hash);
// Whether a read whose name has this hash may have left (another name may
// share the fingerprint).
bool has_left(const reads_in_flight& reads, uint64_t hash);
// Removes the read, remembering its name's fingerprint.
void let_read_go(reads_in_flight& reads, uint32_t number);
// Forgets every read and every hash (the admissions go on counting).
void clear_reads(reads_in_flight& reads);
// The number of the read in flight whose number and admission the taker
// noted on an alignment of it, or UINT32_MAX when that read has gone.
inline uint32_t noted_read(const reads_in_flight& reads, uint64_t admission, uint32_t number) {
    return admission != 0 && number < reads.reads.size() &&
                   reads.reads[number].admission == admission
               ? number
               : UINT32_MAX;
}

// Records that the read's mate showed `base` at the site of `slot`; when
// `links` is given, the read's links change with it: each first-mate letter
// with each second-mate letter, the latest per site.
void add_mark(read_in_flight& read, bool second_mate, uint32_t slot, char base,
              link_changes* links, const chromosome_sites& sites);

}  // namespace linkphase
