// The block tallies of one sample over a stretch of blocks, kept flat: each
// haplotype of up to 32 letters as a 2-bit code per letter (A, C, G, T), the
// first letter highest, so that codes sort as the texts do. Only the blocks
// that the phase test may accept become tallies by text.
#pragma once
#include <cstdint>
#include <vector>

#include "tally.h"

namespace blockphase {

using namespace phasing;

// Letters a haplotype code holds; longer haplotypes are kept as texts.
constexpr size_t code_letters = 32;

struct stored_block {
    enum class kind : uint8_t { placeholder, coded, text };
    kind form = kind::placeholder;  // placeholder: "NN" = 0
    uint32_t letters = 0;           // haplotype length (coded)
    uint32_t first = 0;             // coded: its first haplotype; text: its tally in `texts`
    uint32_t size = 0;              // coded: number of haplotypes
};

struct haplotype_store {
    std::vector<stored_block> blocks;  // in the order they were counted
    // Coded haplotypes of all blocks, each block's in ascending order.
    std::vector<uint64_t> codes;
    std::vector<int32_t> counts;
    std::vector<tally> texts;  // tallies of haplotypes longer than a code

    void clear() {
        blocks.clear();
        codes.clear();
        counts.clear();
        texts.clear();
    }
    void add_placeholder() { blocks.push_back({}); }
    // A coded block: its haplotypes are appended to `codes` and `counts`
    // next, in ascending order.
    void add_coded(uint32_t letters) {
        blocks.push_back({stored_block::kind::coded, letters, static_cast<uint32_t>(codes.size()), 0});
    }
    void add_haplotype(uint64_t code, int32_t count) {
        codes.push_back(code);
        counts.push_back(count);
        ++blocks.back().size;
    }
    void add_text(tally counts_by_text) {
        blocks.push_back({stored_block::kind::text, 0, static_cast<uint32_t>(texts.size()), 0});
        texts.push_back(std::move(counts_by_text));
    }
};

// Block `b` of `store` as a tally keyed by text.
tally tally_of(const haplotype_store& store, size_t b);

// The sum of block `b`'s counts.
int64_t reads_of(const haplotype_store& store, size_t b);

// Whether any count of block `b` is below `least` (the placeholder's 0 is).
bool has_count_below(const haplotype_store& store, size_t b, int32_t least);

// Whether block `b` has a count above 0.
bool has_reads(const haplotype_store& store, size_t b);

}  // namespace blockphase
