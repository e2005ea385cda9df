/*
 * Answers questions about one block's haplotype tally straight from the store, which keeps a block
 * in one of three forms: a placeholder, a text-keyed tally, or a stretch of the parallel arrays
 * `codes` and `counts`. Each function settles the first two forms in its switch and leaves it only
 * for the coded form, whose loop follows.
 */
#include "haplotype_store.h"

#include <string>

#include "read_counts.h"

namespace blockphase {

tally tally_of(const haplotype_store& store, size_t b) {
    const stored_block& block = store.blocks[b];
    switch (block.form) {
        case stored_block::kind::placeholder: return placeholder_tally();
        case stored_block::kind::text: return store.texts[block.first];
        case stored_block::kind::coded: break;
    }
    tally counts;
    std::string text(block.letters, 'A');
    for (uint32_t h = block.first; h < block.first + block.size; ++h) {
        const uint64_t code = store.codes[h];
        // The first site sits in the highest two bits: with 3 letters, code 7 (00 01 11) is
        // shifted by 4, 2 and 0 and gives "ACT".
        for (uint32_t k = 0; k < block.letters; ++k)
            text[k] = "ACGT"[(code >> (2 * (block.letters - 1 - k))) & 3];
        // store_codes appends codes in ascending order, which for texts of equal length is also
        // alphabetical order, so each entry belongs at the end.
        counts.emplace_hint(counts.end(), text, store.counts[h]);
    }
    return counts;
}

int64_t reads_of(const haplotype_store& store, size_t b) {
    const stored_block& block = store.blocks[b];
    switch (block.form) {
        case stored_block::kind::placeholder: return 0;
        case stored_block::kind::text: return tally_reads(store.texts[block.first]);
        case stored_block::kind::coded: break;
    }
    int64_t sum = 0;
    for (uint32_t h = block.first; h < block.first + block.size; ++h) sum += store.counts[h];
    return sum;
}

bool has_count_below(const haplotype_store& store, size_t b, int32_t least) {
    const stored_block& block = store.blocks[b];
    switch (block.form) {
        // The placeholder stands for a single count of 0.
        case stored_block::kind::placeholder: return 0 < least;
        case stored_block::kind::text:
            for (const auto& entry : store.texts[block.first])
                if (entry.second < least) return true;
            return false;
        case stored_block::kind::coded: break;
    }
    // An empty coded tally, possible for samples after the first, has no count to fall below
    // `least`, so the result is false, unlike a placeholder's.
    for (uint32_t h = block.first; h < block.first + block.size; ++h)
        if (store.counts[h] < least) return true;
    return false;
}

bool has_reads(const haplotype_store& store, size_t b) {
    const stored_block& block = store.blocks[b];
    switch (block.form) {
        case stored_block::kind::placeholder: return false;
        case stored_block::kind::text:
            for (const auto& entry : store.texts[block.first])
                if (entry.second > 0) return true;
            return false;
        case stored_block::kind::coded: break;
    }
    for (uint32_t h = block.first; h < block.first + block.size; ++h)
        if (store.counts[h] > 0) return true;
    return false;
}

}  // namespace blockphase
