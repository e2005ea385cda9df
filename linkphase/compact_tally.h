// A pair's two-site tally as the stages wait for it: each letter pair as
// one number, the first letter's byte times 256 plus the second's, with
// its count, in the order of the pairs' texts. One allocation where the
// tally's map took one for every letter pair, and 8 bytes a letter pair
// where it took about 80: the tallies of every sample are held until their
// stretch is judged.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "tally.h"

namespace linkphase {

using namespace phasing;

struct compact_tally {
    // Empty where no first mate qualified (the map's "NN" = 0).
    std::vector<std::pair<uint16_t, int32_t>> counts;
};

inline uint16_t letter_pair(char first, char second) {
    return static_cast<uint16_t>(static_cast<unsigned char>(first) << 8 |
                                 static_cast<unsigned char>(second));
}

// Counts one more read with this letter pair.
void add_letter_pair(compact_tally& counts, uint16_t pair);

// The tally as a map of texts, "NN" = 0 when empty.
tally tally_of(const compact_tally& counts);

// The reads the tally counts.
int64_t compact_tally_reads(const compact_tally& counts);

}  // namespace linkphase
