/*
 * Compares the letter pairs of neighbouring samples for one key, looking for a pair new to the
 * later sample that differs in a single letter from one in the earlier sample. The decision comes
 * in two forms. One works on tallies keyed by strings and returns a filled result; the other works
 * on compact counts, tests depth and balance first, and returns only why the key is turned away,
 * or nothing when it passes. For links, the differing letters must also be missing from the other
 * sample's pileup. The loops of both forms follow the same rule, so a change to one belongs in the
 * other too.
 */
#include "phase_test.h"

namespace linkphase {

namespace {

using judge = std::function<bool(size_t s, const std::string& a, const std::string& b)>;

// The first sample with a fitting pair settles the result, so the tallies of later samples are not
// compared, not even in size. With fewer than two samples nothing is accepted.
phase_result run_phase_test(const sample_tables& balanced, const std::string& key,
                            const judge& is_private) {
    phase_result result;
    const size_t n = balanced.size();
    result.differing_haplotypes.assign(n, std::string());
    bool all_equal = true;
    bool found = false;
    for (size_t s = 1; s < n; ++s) {
        const tally& current = tally_for(balanced, s, key);
        const tally& before = tally_for(balanced, s - 1, key);
        // A fit leaves the loop at once, so found is still false here and unequal sizes end in a
        // result that is not accepted.
        if (current.size() != before.size()) {
            all_equal = false;
            break;
        }
        for (const auto& a : current) {
            if (holds(before, a.first)) continue;
            const std::string* first_fit = nullptr;
            for (const auto& b : before) {
                if (!differ_in_one_of_two(a.first, b.first)) continue;
                // One partner whose difference is not private drops the candidate a, even after
                // other partners fitted, and the next a is tried.
                if (!is_private(s, a.first, b.first)) {
                    found = false;
                    break;
                }
                found = true;
                // With several fitting partners, from_haplotype takes the first, while
                // differing_haplotypes keeps the last one written.
                if (!first_fit) first_fit = &b.first;
                result.differing_haplotypes[s - 1] = b.first;
                result.differing_haplotypes[s] = a.first;
            }
            if (found) {
                result.to_sample = s;
                result.from_haplotype = *first_fit;
                result.to_haplotype = a.first;
                result.letter = a.first[0] != first_fit->at(0) ? 0 : 1;
                break;
            }
        }
        if (found) break;
    }
    result.accepted = found && all_equal;
    return result;
}

// A site without an entry reads as empty text, so no letter counts as seen there. The empty string
// is static because a reference to it is returned.
const std::string& pileup_text(const site_pileup_map& pileup, const std::string& site_key) {
    static const std::string empty;
    const auto found = pileup.find(site_key);
    return found == pileup.end() ? empty : found->second;
}

}  // namespace

phase_result pair_phase_test(const sample_tables& balanced, const std::string& key) {
    return run_phase_test(balanced, key,
                          [](size_t, const std::string&, const std::string&) { return true; });
}

std::optional<turned_away> pair_turned_away(const std::vector<compact_tally>& tallies) {
    // Depth and balance: every count at least 2 (an empty tally stands for
    // "NN" = 0), and the least over the largest above 0.25.
    int32_t least = 0;
    int32_t largest = 0;
    bool seen = false;
    for (const compact_tally& counts : tallies) {
        if (counts.counts.empty()) return turned_away::depth;
        for (const auto& count : counts.counts) {
            if (count.second < 2) return turned_away::depth;
            if (!seen || count.second < least) least = count.second;
            if (!seen || count.second > largest) largest = count.second;
            seen = true;
        }
    }
    // The bound is strict: counts of 2 and 8 give 0.25 and are turned away, 2 and 7 give about
    // 0.29 and pass. The division is sound because each count that got here is at least 2.
    if (!seen || !(static_cast<double>(least) / static_cast<double>(largest) > 0.25))
        return turned_away::balance;
    // The phase test as run_phase_test runs it, on letter pairs.
    const auto holds_pair = [](const compact_tally& counts, uint16_t pair) {
        for (const auto& count : counts.counts)
            if (count.first == pair) return true;
        return false;
    };
    for (size_t s = 1; s < tallies.size(); ++s) {
        const compact_tally& current = tallies[s];
        const compact_tally& before = tallies[s - 1];
        if (current.counts.size() != before.counts.size()) return turned_away::phase;
        for (const auto& a : current.counts) {
            if (holds_pair(before, a.first)) continue;
            for (const auto& b : before.counts) {
                // A letter pair is packed with its first letter in the high byte and its second in
                // the low byte.
                const bool first_differs = (a.first >> 8) != (b.first >> 8);
                const bool second_differs = (a.first & 255) != (b.first & 255);
                // No privacy test can cancel a fit here, so the first one is enough.
                if (first_differs != second_differs) return std::nullopt;
            }
        }
    }
    return turned_away::phase;
}

// Here a is the pair of sample s and b that of the sample before. For the key chr:1:100:250 the
// chromosome is chr:1, and the site looked up is chr:1:100 when the first letters differ,
// otherwise chr:1:250.
bool difference_is_private(const std::string& key, const std::string& a, const std::string& b,
                           const site_pileup_map& pileup_s, const site_pileup_map& pileup_before) {
    // chromosome:first-mate site:second-mate site; the sites are the last two
    // fields, so a chromosome name may itself hold colons.
    const size_t second_colon = key.rfind(':');
    const size_t first_colon = second_colon == 0 || second_colon == std::string::npos
                                   ? std::string::npos
                                   : key.rfind(':', second_colon - 1);
    // A key with fewer than two colons names no site to look up, and its difference counts as
    // private.
    if (first_colon == std::string::npos) return true;
    const std::string chromosome = key.substr(0, first_colon);
    const size_t letter = a[0] != b[0] ? 0 : 1;
    const std::string site = letter == 0
                                 ? key.substr(first_colon + 1, second_colon - first_colon - 1)
                                 : key.substr(second_colon + 1);
    const std::string site_key = chromosome + ":" + site;
    // Both directions must hold: the earlier pair's letter is unseen in sample s, and the later
    // pair's letter is unseen in the sample before.
    return pileup_text(pileup_s, site_key).find(b[letter]) == std::string::npos &&
           pileup_text(pileup_before, site_key).find(a[letter]) == std::string::npos;
}

phase_result link_phase_test(const sample_tables& balanced, const std::string& key,
                             const std::vector<site_pileup_map>& site_pileups) {
    return run_phase_test(balanced, key,
                          [&](size_t s, const std::string& a, const std::string& b) {
                              return difference_is_private(key, a, b, site_pileups[s],
                                                           site_pileups[s - 1]);
                          });
}

// The tests run in order, so a link failing several is reported under the first. A null entry is a
// sample without counts for the link; it is passed over in the depth and balance tests but holds
// zero pairs in the phase test.
std::optional<turned_away> link_turned_away(const std::vector<const link_counts*>& counts,
                                            const std::vector<uint8_t>& first_letters,
                                            const std::vector<uint8_t>& second_letters) {
    const size_t n = counts.size();
    // Depth and balance: every count present at least 3, and the least over
    // the largest above 0.25.
    int32_t least = 0;
    int32_t largest = 0;
    bool seen = false;
    for (size_t s = 0; s < n; ++s) {
        if (!counts[s]) continue;
        for (const int32_t count : *counts[s]) {
            if (count == 0) continue;
            if (count < 3) return turned_away::depth;
            if (!seen || count < least) least = count;
            if (!seen || count > largest) largest = count;
            seen = true;
        }
    }
    if (!seen) return turned_away::depth;  // no count: not in sample 0
    // Counts of 3 and 12 are turned away, 3 and 11 pass.
    if (largest == 0 || !(static_cast<double>(least) / static_cast<double>(largest) > 0.25))
        return turned_away::balance;
    const auto holds_pair = [&](size_t s, int pair) { return counts[s] && (*counts[s])[static_cast<size_t>(pair)] > 0; };
    const auto size_of = [&](size_t s) {
        int size = 0;
        for (int pair = 0; pair < 16; ++pair) size += holds_pair(s, pair) ? 1 : 0;
        return size;
    };
    // The phase test as run_phase_test runs it, on letter pairs a * 4 + b.
    bool found = false;
    for (size_t s = 1; s < n; ++s) {
        // Two neighbouring samples without counts are equal in size and the walk goes on; one with
        // counts beside one without ends it.
        if (size_of(s) != size_of(s - 1)) return turned_away::phase;
        for (int a = 0; a < 16; ++a) {
            if (!holds_pair(s, a) || holds_pair(s - 1, a)) continue;
            for (int b = 0; b < 16; ++b) {
                if (!holds_pair(s - 1, b)) continue;
                const bool first_differs = a / 4 != b / 4;
                const bool second_differs = a % 4 != b % 4;
                if (first_differs == second_differs) continue;
                const int letter_of_a = first_differs ? a / 4 : a % 4;
                const int letter_of_b = first_differs ? b / 4 : b % 4;
                const std::vector<uint8_t>& letters = first_differs ? first_letters : second_letters;
                // The masks hold one bit per letter number. For a = 6 (letters 1 and 2) and b = 14
                // (letters 3 and 2) the first letters differ, so bit 3 must be clear in sample s
                // and bit 1 in the sample before.
                const bool is_private = !(letters[s] & (1u << letter_of_b)) &&
                                        !(letters[s - 1] & (1u << letter_of_a));
                if (!is_private) {
                    // Clearing found matters: an earlier b may have set it, and the check after
                    // this loop would then accept a.
                    found = false;
                    break;
                }
                found = true;
            }
            if (found) break;
        }
        if (found) break;
    }
    if (!found) return turned_away::phase;
    return std::nullopt;
}

}  // namespace linkphase
