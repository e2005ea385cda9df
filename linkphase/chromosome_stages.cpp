/*
 * Judges one pair or link at a time in two steps. A first test on the compact counts finds the
 * step that turns a key away, and such a key is merely counted in the keyed stage. A key that
 * passes has its counts rewritten as tallies by text and goes through the full phase test, which
 * enters its result in the same stage. Nothing is kept here between calls.
 */
#include "chromosome_stages.h"

#include <algorithm>

#include "phase_test.h"
#include "tally_stages.h"

namespace linkphase {

namespace {

// Bit 0 is A, bit 1 C, bit 2 G and bit 3 T: 5 (binary 0101) gives "AG", and 0 an empty text.
std::string letters_of(uint8_t bits) {
    std::string text;
    for (int letter = 0; letter < 4; ++letter)
        if (bits & (1u << letter)) text += "ACGT"[letter];
    return text;
}

}  // namespace

std::string pair_key(const std::string& chromosome, int32_t first, int32_t second) {
    return chromosome + ":" + std::to_string(first) + ":" + std::to_string(second);
}

void pair_stage_of_key(const std::string& chromosome, int32_t first, int32_t second,
                       const std::vector<compact_tally>& tallies, keyed_stage& stage) {
    const std::optional<turned_away> step = pair_turned_away(tallies);
    if (step) {
        // A letter pair is only held with a read.
        const bool with_reads = std::all_of(tallies.begin(), tallies.end(), [](const compact_tally& t) {
            return !t.counts.empty();
        });
        return count_turned_away(stage, with_reads, *step);
    }
    // The few pairs that pass are judged again by the stages over tables,
    // which write their texts.
    std::vector<tally> maps;
    maps.reserve(tallies.size());
    for (const compact_tally& counts : tallies) maps.push_back(tally_of(counts));
    judge_tallies(stage, pair_key(chromosome, first, second), maps, 2, pair_phase_test);
}

void link_stage_of_key(const std::string& chromosome, int32_t first, int32_t second,
                       const std::vector<const link_counts*>& counts,
                       const std::vector<uint8_t>& first_letters,
                       const std::vector<uint8_t>& second_letters, keyed_stage& stage) {
    const std::optional<turned_away> step = link_turned_away(counts, first_letters, second_letters);
    if (step) {
        // A sample may have no counts (nullptr), which is tested first, or counts that hold no
        // read; either makes this false.
        const bool with_reads = std::all_of(counts.begin(), counts.end(), [](const link_counts* sample) {
            return sample && counts_a_read(*sample);
        });
        return count_turned_away(stage, with_reads, *step);
    }
    // The few links that pass are judged again by the stages over tables,
    // which write their texts.
    static const char letters[] = "ACGT";
    const size_t n = counts.size();
    const std::string key = pair_key(chromosome, first, second);
    sample_tables tables(n);
    std::vector<site_pileup_map> pileups(n);
    for (size_t s = 0; s < n; ++s) {
        if (counts[s]) {
            tally haplotypes;
            // The index is 4 times the first letter plus the second: 6 gives 6 / 4 = 1 and 6 % 4 =
            // 2, so "CG".
            for (size_t i = 0; i < 16; ++i)
                if ((*counts[s])[i] > 0)
                    haplotypes[std::string{letters[i / 4], letters[i % 4]}] = (*counts[s])[i];
            // A sample without reads gets no entry under the key, not an empty tally.
            if (!haplotypes.empty()) tables[s][key] = std::move(haplotypes);
        }
        if (first_letters[s])
            pileups[s][chromosome + ":" + std::to_string(first)] = letters_of(first_letters[s]);
        if (second_letters[s])
            pileups[s][chromosome + ":" + std::to_string(second)] = letters_of(second_letters[s]);
    }
    // The test is handed just the tables and the key, so the lambda brings the pileups along.
    judge_key(stage, key, tables, 3, [&](const sample_tables& balanced, const std::string& k) {
        return link_phase_test(balanced, k, pileups);
    });
}

}  // namespace linkphase
