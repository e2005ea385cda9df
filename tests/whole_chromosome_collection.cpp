#include "whole_chromosome_collection.h"

#include "aligned_bases.h"
#include "pair_tally.h"
#include "phase_test.h"

namespace linkphase {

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
    std::vector<recorded_alignment> recorded;
    recorded_alignments(alignments, first_site, second_site, max_distance,
                        accounting ? &accounting->filter : nullptr,
                        accounting ? &accounting->counts : nullptr, recorded);
    // The recorded entries keep the alignments' order, and their names
    // point into the alignments.
    size_t next = 0;
    for (const auto& entry : recorded) {
        while (alignments[next]->name.data() != entry.name.data()) ++next;
        const aligned_read& alignment = *alignments[next++];
        const char b1 = entry.first_base;
        const char b2 = entry.second_base;
        // The chromosome's record of the read keeps the reference, the
        // positions and the bases at first sites; no later step reads its
        // aligned bases, so it holds no copy of them.
        const uint32_t read = read_number(reads, alignment.name);
        if (entry.first_mate) {
            reads.ref_id[read] = alignment.ref_id;
            reads.position[read] = alignment.position;
            // One without bases shows nothing at the pair, and leaves the
            // pair's first mate of its name as it was.
            if (!entry.no_bases) {
                paired_reads& retained = first_mates[alignment.name];
                retained.ref_id = alignment.ref_id;
                retained.position = alignment.position;
                retained.aligned_bases = alignment.aligned_bases;
            }
        } else {
            reads.mate_position[read] = alignment.position;
        }
        if (b1) reads.sightings.push_back({read, first_site, b1, !entry.first_mate});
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
    if (!is_queried(ref_id, first_site)) return placeholder_tally();
    aligned_reads alignments;
    next_query_result(stream, ref_id, first_site, alignments);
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

std::string pair_stage(const sample_tables& pair_counts, output_file& output,
                       stage_record* record) {
    return run_stages(pair_counts, 2, output, pair_phase_test, record);
}

std::string link_stage(const sample_tables& link_counts,
                       const std::vector<site_pileup_map>& site_pileups, output_file& output,
                       stage_record* record) {
    return run_stages(link_counts, 3, output,
                      [&](const sample_tables& balanced, const std::string& key) {
                          return link_phase_test(balanced, key, site_pileups);
                      },
                      record);
}

}  // namespace linkphase
