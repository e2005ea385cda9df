#include "block_phase.h"

namespace blockphase {

bool letter_test(const std::string& h, const std::string& g) {
    const size_t length = h.size();
    if (g.size() != length || length < 2) return false;
    if (length == 2) return differ_in_one_of_two(h, g);
    for (size_t k = 1; k + 1 < length; ++k)
        if (h[k] != g[k] && (h[k + 1] == g[k + 1] || h[k - 1] == g[k - 1])) return true;
    return false;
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
            for (const auto& g : before)
                if (letter_test(h.first, g.first)) {
                    found = true;
                    result.differing_haplotypes[s - 1] = g.first;
                    result.differing_haplotypes[s] = h.first;
                }
        }
    }
    result.accepted = found && sizes_agree;
    return result;
}

}  // namespace blockphase
