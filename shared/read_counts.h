// What became of the reads one sample's readers took at the pairs or blocks
// of a run: every read a query yields is counted once per query, in exactly
// one of the left-out reasons or among the reads used.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "read_filter.h"
#include "reads/aligned_read.h"

namespace phasing {

struct read_counts {
    int64_t queries = 0;         // pairs or blocks whose reads were asked for
    int64_t taken = 0;           // reads the queries yielded
    int64_t low_mapq = 0;        // left out by the least mapping quality
    int64_t excluded_flags = 0;  // left out by the flag bits
    int64_t insertion = 0;       // left out: the CIGAR holds an insertion
    int64_t unpaired = 0;        // left out: neither first nor second mate (linkphase)
    int64_t not_reaching = 0;    // used, but not reaching the sites as a count needs
    int64_t same_name = 0;       // left out for a later read of the same name (blockphase)
    int64_t mates_for_links = 0; // second mates kept for the links (linkphase)
    int64_t counted = 0;         // reads counted at pairs or blocks
    int64_t link_counted = 0;    // read pairs counted at links (linkphase)
};

// Adds what another share of the same sample's reads counted.
inline void add_counts(read_counts& to, const read_counts& from) {
    to.queries += from.queries;
    to.taken += from.taken;
    to.low_mapq += from.low_mapq;
    to.excluded_flags += from.excluded_flags;
    to.insertion += from.insertion;
    to.unpaired += from.unpaired;
    to.not_reaching += from.not_reaching;
    to.same_name += from.same_name;
    to.mates_for_links += from.mates_for_links;
    to.counted += from.counted;
    to.link_counted += from.link_counted;
}

// One sample's filter settings and what its readers made of the reads;
// the collection code of both programs fills it, one thread per sample.
struct read_accounting {
    read_filter filter;
    read_counts counts;
};

// The first steps for every read a query yields, the same in both programs:
// it is counted as taken, then left out by the filter (when there is one) or
// for an insertion in its CIGAR, each counted. Whether the read goes on to
// the program's own tests.
inline bool passes_first_checks(const read_filter* filter, read_counts& counts,
                                const aligned_read& read) {
    ++counts.taken;
    if (filter) {
        switch (filter_read(read.flag, read.mapping_quality, *filter)) {
            case read_verdict::low_mapq: ++counts.low_mapq; return false;
            case read_verdict::excluded_flags: ++counts.excluded_flags; return false;
            case read_verdict::kept: break;
        }
    }
    if (read.has_insertion) {
        ++counts.insertion;
        return false;
    }
    return true;
}

// The reads of a tally: the sum of its counts.
inline int64_t tally_reads(const std::map<std::string, int32_t>& counts) {
    int64_t sum = 0;
    for (const auto& entry : counts) sum += entry.second;
    return sum;
}

// Reads kept for a count were first entered as counted; those the tally did
// not count (since `counted_before`) become reads not reaching the sites.
inline void settle_counted(read_accounting* accounting, int64_t counted_before, int64_t counted) {
    if (!accounting) return;
    read_counts& counts = accounting->counts;
    counts.not_reaching += counts.counted - counted_before - counted;
    counts.counted = counted_before + counted;
}

}  // namespace phasing
