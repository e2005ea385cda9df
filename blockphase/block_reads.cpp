#include "block_reads.h"

#include <algorithm>
#include <functional>

#include "aligned_bases.h"
#include "block_tally.h"

namespace blockphase {

namespace {

// How a retained alignment is keyed: under its Name, or Name + "_2".
enum class read_key { none, name, name_2 };

// The filters in order, each counting the reads it leaves out.
read_key key_of(const aligned_read& alignment, int32_t first_site, int32_t max_distance,
                read_accounting* accounting, read_counts& counts) {
    if (!passes_first_checks(accounting ? &accounting->filter : nullptr, counts, alignment))
        return read_key::none;
    const int32_t d = start_distance(first_site, alignment.position);
    if (d > max_distance) {
        ++counts.not_reaching;
        return read_key::none;
    }
    if (alignment.is_mapped() && d < max_distance) return read_key::name;
    if (alignment.is_second_mate()) return read_key::name_2;
    ++counts.not_reaching;
    return read_key::none;
}

}  // namespace

read_record_map retain_alignments(const aligned_reads& alignments,
                                  int32_t first_site, int32_t max_distance,
                                  read_accounting* accounting) {
    read_counts spare;
    read_counts& counts = accounting ? accounting->counts : spare;
    read_record_map records;
    int64_t entered = 0;
    for (const auto& shared : alignments) {
        const aligned_read& alignment = *shared;
        const read_key key = key_of(alignment, first_site, max_distance, accounting, counts);
        if (key == read_key::none) continue;
        paired_reads record;
        record.position = alignment.position;
        record.aligned_bases = alignment.aligned_bases;
        records[key == read_key::name ? alignment.name : alignment.name + "_2"] = std::move(record);
        ++entered;
    }
    const int64_t replaced = entered - static_cast<int64_t>(records.size());
    counts.same_name += replaced;
    counts.counted += entered - replaced;
    return records;
}

void retain_alignments(const aligned_reads& alignments, int32_t first_site,
                       int32_t max_distance, read_accounting* accounting,
                       retained_reads& retained) {
    read_counts spare;
    read_counts& counts = accounting ? accounting->counts : spare;
    // Each key's last alignment, found by sorting on the key's hash.
    struct candidate {
        uint64_t hash;
        uint32_t index;
        read_key key;
    };
    std::vector<candidate> candidates;
    std::vector<std::string> suffixed(alignments.size());
    for (uint32_t i = 0; i < alignments.size(); ++i) {
        const read_key key = key_of(*alignments[i], first_site, max_distance, accounting, counts);
        if (key == read_key::none) continue;
        if (key == read_key::name_2) suffixed[i] = alignments[i]->name + "_2";
        const std::string& text = key == read_key::name ? alignments[i]->name : suffixed[i];
        candidates.push_back({std::hash<std::string>()(text), i, key});
    }
    std::sort(candidates.begin(), candidates.end(), [](const candidate& a, const candidate& b) {
        return a.hash != b.hash ? a.hash < b.hash : a.index > b.index;
    });
    const auto text_of = [&](const candidate& c) -> const std::string& {
        return c.key == read_key::name ? alignments[c.index]->name : suffixed[c.index];
    };
    retained.clear();
    for (size_t k = 0; k < candidates.size(); ++k) {
        // Passed over when a later alignment of the same hash has the same key.
        bool later = false;
        for (size_t j = k; j-- > 0 && candidates[j].hash == candidates[k].hash;)
            if (text_of(candidates[j]) == text_of(candidates[k])) {
                later = true;
                break;
            }
        if (later) continue;
        const aligned_read& alignment = *alignments[candidates[k].index];
        retained.push_back({alignment.position, &alignment.aligned_bases});
    }
    const int64_t entered = static_cast<int64_t>(candidates.size());
    const int64_t replaced = entered - static_cast<int64_t>(retained.size());
    counts.same_name += replaced;
    counts.counted += entered - replaced;
}

tally tally_alignments(const aligned_reads& alignments,
                       std::vector<int32_t>& positions, int32_t max_distance,
                       int32_t sample_index, read_accounting* accounting) {
    if (positions.empty()) return placeholder_tally();
    const int64_t counted_before = accounting ? accounting->counts.counted : 0;
    retained_reads retained;
    retain_alignments(alignments, positions.front(), max_distance, accounting, retained);
    tally counts = retained.empty() ? placeholder_tally()
                                    : get_haplotypes(retained, positions, max_distance, sample_index);
    settle_counted(accounting, counted_before, tally_reads(counts));
    return counts;
}

bool queries_a_reader(int32_t ref_id, const std::vector<int32_t>& positions) {
    return !positions.empty() && is_queried(ref_id, positions.front());
}

tally collect_haplotype(query_stream& stream, int32_t ref_id, std::vector<int32_t>& positions,
                        int32_t max_distance, int32_t sample_index,
                        read_accounting* accounting) {
    if (!queries_a_reader(ref_id, positions)) return placeholder_tally();
    aligned_reads alignments;
    next_query_result(stream, ref_id, positions.front(), alignments);
    if (accounting) ++accounting->counts.queries;
    return tally_alignments(alignments, positions, max_distance, sample_index, accounting);
}

}  // namespace blockphase
