#include "block_reads.h"

#include <cstdlib>

#include "aligned_bases.h"
#include "block_tally.h"
#include "numbers.h"

namespace blockphase {

read_record_map retain_alignments(const std::vector<BamTools::BamAlignment>& alignments,
                                  int32_t first_site, int32_t max_distance) {
    read_record_map records;
    for (const auto& alignment : alignments) {
        if (has_insertion(alignment)) continue;
        // |first site - Position| in 32-bit signed arithmetic.
        const int32_t d = wrap32(std::llabs(
            static_cast<int64_t>(wrap32(static_cast<int64_t>(first_site) - alignment.Position))));
        if (d > max_distance) continue;
        paired_reads record;
        record.ref_id = alignment.RefID;
        record.position = alignment.Position;
        record.aligned_bases = alignment.AlignedBases;
        if (alignment.IsMapped() && d < max_distance)
            records[alignment.Name] = std::move(record);
        else if (alignment.IsSecondMate())
            records[alignment.Name + "_2"] = std::move(record);
    }
    return records;
}

tally tally_alignments(const std::vector<BamTools::BamAlignment>& alignments,
                       std::vector<int32_t>& positions, int32_t max_distance,
                       int32_t sample_index) {
    if (positions.empty()) return placeholder_tally();
    const read_record_map records = retain_alignments(alignments, positions.front(), max_distance);
    if (records.empty()) return placeholder_tally();
    return get_haplotypes(records, positions, max_distance, sample_index);
}

bool queries_a_reader(int32_t ref_id, const std::vector<int32_t>& positions) {
    // Without a known chromosome or a positive site the library would have no
    // region and return alignments from anywhere.
    return !positions.empty() && ref_id != -1 && positions.front() >= 1;
}

tally collect_haplotype(query_stream& stream, int32_t ref_id, std::vector<int32_t>& positions,
                        int32_t max_distance, int32_t sample_index) {
    if (!queries_a_reader(ref_id, positions)) return placeholder_tally();
    std::vector<BamTools::BamAlignment> alignments;
    next_query_result(stream, alignments);
    return tally_alignments(alignments, positions, max_distance, sample_index);
}

}  // namespace blockphase
