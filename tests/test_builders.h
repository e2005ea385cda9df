// Small builders shared by the unit tests: tables of one key, and
// alignments as the shared streams hand them over.
#pragma once
#include <api/BamAlignment.h>

#include <string>
#include <vector>

#include "tally.h"

// `length` bases, 'A' except at the given 0-based indices.
inline std::string bases(size_t length, const std::vector<std::pair<size_t, char>>& letters = {}) {
    std::string text(length, 'A');
    for (const auto& letter : letters) text[letter.first] = letter.second;
    return text;
}

// One table per sample, each holding `key` with the sample's tally.
inline sample_tables tables_for(const std::string& key, const std::vector<tally>& tallies) {
    sample_tables tables(tallies.size());
    for (size_t s = 0; s < tallies.size(); ++s) tables[s][key] = tallies[s];
    return tables;
}

// An alignment on reference `ref_id` at 0-based `position` with `bases` as
// its aligned bases and a plain match CIGAR unless one is given.
inline BamTools::BamAlignment make_alignment(const std::string& name, int flag, int32_t position,
                                             const std::string& bases,
                                             std::vector<BamTools::CigarOp> cigar = {},
                                             int32_t ref_id = 0) {
    BamTools::BamAlignment a;
    a.Name = name;
    a.AlignmentFlag = static_cast<uint32_t>(flag);
    a.RefID = ref_id;
    a.Position = position;
    a.AlignedBases = bases;
    a.CigarData = cigar.empty()
                      ? std::vector<BamTools::CigarOp>{{'M', static_cast<uint32_t>(bases.size())}}
                      : cigar;
    return a;
}
