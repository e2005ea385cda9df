#include "read_collection.h"

#include <cstdlib>

#include "numbers.h"
#include "pair_tally.h"

namespace {

std::string ref_name(const ref_name_map& ref_names, int32_t ref_id) {
    const auto found = ref_names.find(ref_id);
    return found == ref_names.end() ? std::string() : found->second;
}

}  // namespace

sample_reads record_alignments(const aligned_reads& alignments,
                               int32_t ref_id, int32_t first_site, int32_t second_site,
                               int32_t max_distance, chromosome_reads& reads,
                               site_pileup_map& site_pileups, const ref_name_map& ref_names,
                               read_accounting* accounting) {
    const std::string chromosome = ref_name(ref_names, ref_id);
    const std::string key1 = chromosome + ":" + std::to_string(first_site);
    const std::string key2 = chromosome + ":" + std::to_string(second_site);
    sample_reads first_mates;
    // Looked up once per call, on first use: a pileup entry comes into being
    // only when a base is appended to it.
    std::string* pileup1 = nullptr;
    std::string* pileup2 = nullptr;
    read_counts spare;
    read_counts& counts = accounting ? accounting->counts : spare;
    for (const auto& shared : alignments) {
        const aligned_read& alignment = *shared;
        ++counts.taken;
        if (!passes_filter(accounting, alignment.flag, alignment.mapping_quality)) continue;
        if (alignment.has_insertion) {
            ++counts.insertion;
            continue;
        }
        const bool first_mate = alignment.is_first_mate();
        if (!first_mate && !alignment.is_second_mate()) {
            ++counts.unpaired;
            continue;
        }
        const int32_t d = wrap32(std::llabs(static_cast<int64_t>(wrap32(
            static_cast<int64_t>(first_site) - alignment.position))));
        if (!(d < max_distance)) {
            ++counts.not_reaching;
            continue;
        }
        ++(first_mate ? counts.counted : counts.mates_for_links);
        const char b1 = base_at_site(alignment.aligned_bases, alignment.position, first_site);
        const char b2 = base_at_site(alignment.aligned_bases, alignment.position, second_site);
        // The chromosome's record of the read keeps the reference, the
        // positions and the bases at first sites; no later step reads its
        // aligned bases, so it holds no copy of them.
        const uint32_t read = read_number(reads, alignment.name);
        if (first_mate) {
            paired_reads& retained = first_mates[alignment.name];
            retained.ref_id = reads.ref_id[read] = alignment.ref_id;
            retained.position = reads.position[read] = alignment.position;
            retained.aligned_bases = alignment.aligned_bases;
        } else {
            reads.mate_position[read] = alignment.position;
        }
        if (b1) reads.sightings.push_back({read, first_site, b1, !first_mate});
        if (is_base(b1)) {
            if (!pileup1) pileup1 = &site_pileups[key1];
            *pileup1 += b1;
        }
        if (is_base(b2)) {
            if (!pileup2) pileup2 = &site_pileups[key2];
            *pileup2 += b2;
        }
    }
    return first_mates;
}

tally collect_haplotype(query_stream& stream, int32_t ref_id, int32_t first_site,
                        int32_t second_site, int32_t max_distance, chromosome_reads& reads,
                        site_pileup_map& site_pileups, const ref_name_map& ref_names,
                        read_accounting* accounting) {
    // Without a known chromosome or a positive site the library would have no
    // region and return alignments from anywhere.
    if (ref_id == -1 || first_site < 1) return placeholder_tally();
    aligned_reads alignments;
    next_query_result(stream, alignments);
    if (accounting) ++accounting->counts.queries;
    const int64_t counted_before = accounting ? accounting->counts.counted : 0;
    const sample_reads first_mates =
        record_alignments(alignments, ref_id, first_site, second_site, max_distance,
                          reads, site_pileups, ref_names, accounting);
    // The reader's jump back after a query leaves a reader without an index
    // where it stands, so the stream has nothing to do for it.
    tally counts = first_mates.empty()
                       ? placeholder_tally()
                       : get_haplotypes(first_mates, first_site, second_site, max_distance);
    settle_counted(accounting, counted_before, tally_reads(counts));
    return counts;
}
