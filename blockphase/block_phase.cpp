#include "block_phase.h"

namespace blockphase {

size_t differing_letter(const std::string& h, const std::string& g) {
    const size_t length = h.size();
    if (g.size() != length || length < 2) return std::string::npos;
    if (length == 2) return !differ_in_one_of_two(h, g) ? std::string::npos : h[0] != g[0] ? 0 : 1;
    for (size_t k = 1; k + 1 < length; ++k)
        if (h[k] != g[k] && (h[k + 1] == g[k + 1] || h[k - 1] == g[k - 1])) return k;
    return std::string::npos;
}

phase_result block_phase_test(const sample_tables& balanced, const std::string& key) {
    phase_result result;
    const uint32_t n = static_cast<uint32_t>(balanced.size());
    result.differing_haplotypes.assign(n, std::string());
    bool found = false;
    bool sizes_agree = true;
    for (uint32_t s = 1; s < n; ++s) {
        const tally& current = tally_for(balanced, s, key);
        const tally& before = tally_for(balanced, s - 1, key);
        if (current.size() != before.size()) {
            sizes_agree = false;
            break;
        }
        for (const auto& h : current) {
            if (holds(before, h.first)) continue;
            for (const auto& g : before) {
                const size_t letter = differing_letter(h.first, g.first);
                if (letter == std::string::npos) continue;
                if (!found) {
                    result.to_sample = s;
                    result.from_haplotype = g.first;
                    result.to_haplotype = h.first;
                    result.letter = letter;
                }
                found = true;
                result.differing_haplotypes[s - 1] = g.first;
                result.differing_haplotypes[s] = h.first;
            }
        }
    }
    result.accepted = found && sizes_agree;
    return result;
}

void block_stage_of_key(const std::string& key, std::vector<tally>& tallies, keyed_stage& stage) {
    judge_tallies(stage, key, tallies, 2, block_phase_test);
}

void block_stage_of_stored(const std::string& key, const std::vector<const haplotype_store*>& stores,
                           size_t b, std::vector<tally>& tallies, keyed_stage& stage) {
    constexpr int32_t least_count = 2;
    bool shallow = false;
    bool with_reads = true;
    for (const haplotype_store* store : stores) {
        shallow = shallow || has_count_below(*store, b, least_count);
        with_reads = with_reads && has_reads(*store, b);
    }
    if (shallow) return count_turned_away(stage, with_reads, turned_away::depth);
    tallies.resize(stores.size());
    for (size_t s = 0; s < stores.size(); ++s) tallies[s] = tally_of(*stores[s], b);
    block_stage_of_key(key, tallies, stage);
}

}  // namespace blockphase
