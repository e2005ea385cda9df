// Small builders shared by the unit tests: tables of one key, and
// alignments as the shared streams hand them over.
#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reads/aligned_read.h"

#include "tally.h"

// `length` bases, 'A' except at the given 0-based indices.
inline std::string bases(size_t length, const std::vector<std::pair<size_t, char>>& letters = {}) {
    std::string text(length, 'A');
    for (const auto& letter : letters) text[letter.first] = letter.second;
    return text;
}

// One table per sample, each holding `key` with the sample's tally.
inline phasing::sample_tables tables_for(const std::string& key,
                                         const std::vector<phasing::tally>& tallies) {
    phasing::sample_tables tables(tallies.size());
    for (size_t s = 0; s < tallies.size(); ++s) tables[s][key] = tallies[s];
    return tables;
}

// A CIGAR operation: its letter and length.
struct cigar_op {
    char type;
    uint32_t length;
};

// An alignment on reference `ref_id` at 0-based `position` with `bases` as
// its aligned bases and a plain match CIGAR unless one is given (only its
// insertions matter to the counting).
inline std::shared_ptr<const phasing::aligned_read> make_alignment(
    const std::string& name, int flag, int32_t position, const std::string& bases,
    std::vector<cigar_op> cigar = {}, int32_t ref_id = 0) {
    auto a = std::make_shared<phasing::aligned_read>();
    a->name = name;
    a->flag = static_cast<uint16_t>(flag);
    a->ref_id = ref_id;
    a->position = position;
    a->aligned_bases = bases;
    for (const auto& op : cigar) a->has_insertion = a->has_insertion || op.type == 'I';
    return a;
}
