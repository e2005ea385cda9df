/*
 * Decides whether a block changes phase between neighbouring samples, on tallies by text or on
 * haplotypes packed as two-bit codes. A stored block first meets the depth filter; if every sample
 * holds it in coded form, the balance and phase checks then run on the codes. Blocks rejected
 * there are counted without being turned into text. What remains, including blocks that are not
 * coded in some sample, is unpacked into tallies and judged with block_phase_test, so the code
 * checks must not reject a block that the text path would accept.
 */
#include "block_phase.h"

#include <algorithm>

namespace blockphase {

size_t differing_letter(const std::string& h, const std::string& g) {
    const size_t length = h.size();
    if (g.size() != length || length < 2) return std::string::npos;
    if (length == 2) return !differ_in_one_of_two(h, g) ? std::string::npos : h[0] != g[0] ? 0 : 1;
    // The bounds keep k - 1 and k + 1 inside the text. ACG against TTG gives 1, since C and T
    // differ and the G after them agrees; ACG against TTA gives npos, as neither neighbour agrees.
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
        // Numbers that differ end the test with a rejection even when an earlier pair matched; the
        // texts found so far stay in the result.
        if (current.size() != before.size()) {
            sizes_agree = false;
            break;
        }
        for (const auto& h : current) {
            if (holds(before, h.first)) continue;
            for (const auto& g : before) {
                const size_t letter = differing_letter(h.first, g.first);
                if (letter == std::string::npos) continue;
                // Only the first match sets the sample, the two haplotypes and the letter, while
                // differing_haplotypes is written again by later ones.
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

namespace {

// The haplotypes of one coded block of one sample.
struct coded_haplotypes {
    // Points into the store's own vectors, so it holds only until that store is cleared or
    // appended to.
    const uint64_t* codes;
    const int32_t* counts;
    uint32_t size;
    uint32_t letters;
};

coded_haplotypes coded_of(const haplotype_store& store, size_t b) {
    const stored_block& block = store.blocks[b];
    return {store.codes.data() + block.first, store.counts.data() + block.first, block.size,
            block.letters};
}

// differing_letter over codes of `letters` letters: whether there is one.
bool codes_differ_as_the_test_asks(uint64_t h, uint64_t g, uint32_t letters) {
    // The first letter sits in the highest two bits: of 3 letters, letter 0 is shifted down by 4
    // and letter 2 by 0.
    const auto at = [&](uint64_t code, uint32_t k) { return (code >> (2 * (letters - 1 - k))) & 3; };
    if (letters < 2) return false;
    if (letters == 2) {
        const bool first = at(h, 0) != at(g, 0);
        const bool second = at(h, 1) != at(g, 1);
        return first != second;
    }
    for (uint32_t k = 1; k + 1 < letters; ++k)
        if (at(h, k) != at(g, k) && (at(h, k + 1) == at(g, k + 1) || at(h, k - 1) == at(g, k - 1)))
            return true;
    return false;
}

bool holds_code(const coded_haplotypes& block, uint64_t code) {
    // Needs the codes of a block to be in ascending order.
    return std::binary_search(block.codes, block.codes + block.size, code);
}

// The balance filter and block_phase_test's verdict over coded blocks that
// passed the depth filter. Its rejections are final; a block it may accept is
// judged again by text, which alone writes lines.
enum class coded_verdict { balance_rejected, phase_rejected, maybe_accepted };

coded_verdict judge_codes(const std::vector<coded_haplotypes>& samples) {
    bool seen = false;
    int32_t least = 0;
    int32_t largest = 0;
    for (const auto& sample : samples)
        for (uint32_t h = 0; h < sample.size; ++h) {
            if (!seen || sample.counts[h] < least) least = sample.counts[h];
            if (!seen || sample.counts[h] > largest) largest = sample.counts[h];
            seen = true;
        }
    // The least count must be over a quarter of the largest, across all samples together: 3
    // against 8 passes, 2 against 8 is exactly 0.25 and fails.
    if (!(seen && largest != 0 &&
          static_cast<double>(least) / static_cast<double>(largest) > 0.25))
        return coded_verdict::balance_rejected;
    bool found = false;
    for (size_t s = 1; s < samples.size(); ++s) {
        const coded_haplotypes& current = samples[s];
        const coded_haplotypes& before = samples[s - 1];
        if (current.size != before.size) return coded_verdict::phase_rejected;
        if (current.letters != before.letters) continue;  // no letter differs as asked
        // A match ends only the search for pairs; the loop over samples goes on, because a later
        // difference in size still rejects the block.
        for (uint32_t h = 0; h < current.size && !found; ++h) {
            if (holds_code(before, current.codes[h])) continue;
            for (uint32_t g = 0; g < before.size && !found; ++g)
                found = codes_differ_as_the_test_asks(current.codes[h], before.codes[g],
                                                      current.letters);
        }
    }
    return found ? coded_verdict::maybe_accepted : coded_verdict::phase_rejected;
}

}  // namespace

void block_stage_of_stored(const std::string& key, const std::vector<const haplotype_store*>& stores,
                           size_t b, std::vector<tally>& tallies, keyed_stage& stage) {
    constexpr int32_t least_count = 2;
    bool shallow = false;
    bool with_reads = true;
    bool coded = true;
    for (const haplotype_store* store : stores) {
        shallow = shallow || has_count_below(*store, b, least_count);
        with_reads = with_reads && has_reads(*store, b);
        coded = coded && store->blocks[b].form == stored_block::kind::coded;
    }
    if (shallow) return count_turned_away(stage, with_reads, turned_away::depth);
    // One sample without codes is enough to send the block to the text path.
    if (coded && !stores.empty()) {
        std::vector<coded_haplotypes> samples;
        samples.reserve(stores.size());
        for (const haplotype_store* store : stores) samples.push_back(coded_of(*store, b));
        switch (judge_codes(samples)) {
            case coded_verdict::balance_rejected:
                return count_turned_away(stage, with_reads, turned_away::balance);
            case coded_verdict::phase_rejected:
                return count_turned_away(stage, with_reads, turned_away::phase);
            case coded_verdict::maybe_accepted: break;
        }
    }
    tallies.resize(stores.size());
    for (size_t s = 0; s < stores.size(); ++s) tallies[s] = tally_of(*stores[s], b);
    block_stage_of_key(key, tallies, stage);
}

}  // namespace blockphase
