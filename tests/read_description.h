// One line of what the counting reads of an alignment, from a library
// reader's record and from the stream's reads, for comparing the two.
#pragma once
#include <api/BamAlignment.h>

#include <string>

#include "reads/aligned_read.h"

inline std::string describe(const BamTools::BamAlignment& a) {
    bool insertion = false;
    for (const auto& op : a.CigarData) insertion = insertion || op.Type == 'I';
    return a.Name + " " + std::to_string(a.RefID) + ":" + std::to_string(a.Position) + " " +
           std::to_string(a.AlignmentFlag) + " " + std::to_string(a.MapQuality) + " " +
           (insertion ? "I " : "") + a.AlignedBases;
}

inline std::string describe(const phasing::aligned_read& a) {
    return a.name + " " + std::to_string(a.ref_id) + ":" + std::to_string(a.position) + " " +
           std::to_string(a.flag) + " " + std::to_string(a.mapping_quality) + " " +
           (a.has_insertion ? "I " : "") + a.aligned_bases;
}
