#include "block_reads.h"

#include <cstdlib>

#include "aligned_bases.h"
#include "block_tally.h"
#include "numbers.h"

namespace blockphase {

read_record_map retain_alignments(const aligned_reads& alignments,
                                  int32_t first_site, int32_t max_distance,
                                  read_accounting* accounting) {
    read_counts spare;
    read_counts& counts = accounting ? accounting->counts : spare;
    read_record_map records;
    int64_t entered = 0;
    for (const auto& shared : alignments) {
        const aligned_read& alignment = *shared;
        ++counts.taken;
        if (!passes_filter(accounting, alignment.flag, alignment.mapping_quality)) continue;
        if (alignment.has_insertion) {
            ++counts.insertion;
            continue;
        }
        // |first site - Position| in 32-bit signed arithmetic.
        const int32_t d = wrap32(std::llabs(
            static_cast<int64_t>(wrap32(static_cast<int64_t>(first_site) - alignment.position))));
        if (d > max_distance) {
            ++counts.not_reaching;
            continue;
        }
        paired_reads record;
        record.ref_id = alignment.ref_id;
        record.position = alignment.position;
        record.aligned_bases = alignment.aligned_bases;
        if (alignment.is_mapped() && d < max_distance) {
            records[alignment.name] = std::move(record);
            ++entered;
        } else if (alignment.is_second_mate()) {
            records[alignment.name + "_2"] = std::move(record);
            ++entered;
        } else {
            ++counts.not_reaching;
        }
    }
    const int64_t replaced = entered - static_cast<int64_t>(records.size());
    counts.same_name += replaced;
    counts.counted += entered - replaced;
    return records;
}

tally tally_alignments(const aligned_reads& alignments,
                       std::vector<int32_t>& positions, int32_t max_distance,
                       int32_t sample_index, read_accounting* accounting) {
    if (positions.empty()) return placeholder_tally();
    const int64_t counted_before = accounting ? accounting->counts.counted : 0;
    const read_record_map records =
        retain_alignments(alignments, positions.front(), max_distance, accounting);
    tally counts = records.empty() ? placeholder_tally()
                                   : get_haplotypes(records, positions, max_distance, sample_index);
    settle_counted(accounting, counted_before, tally_reads(counts));
    return counts;
}

bool queries_a_reader(int32_t ref_id, const std::vector<int32_t>& positions) {
    // Without a known chromosome or a positive site the library would have no
    // region and return alignments from anywhere.
    return !positions.empty() && ref_id != -1 && positions.front() >= 1;
}

tally collect_haplotype(query_stream& stream, int32_t ref_id, std::vector<int32_t>& positions,
                        int32_t max_distance, int32_t sample_index,
                        read_accounting* accounting) {
    if (!queries_a_reader(ref_id, positions)) return placeholder_tally();
    aligned_reads alignments;
    next_query_result(stream, alignments);
    if (accounting) ++accounting->counts.queries;
    return tally_alignments(alignments, positions, max_distance, sample_index, accounting);
}

}  // namespace blockphase
