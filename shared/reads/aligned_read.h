// One alignment as the counting code sees it: built once per record by the
// reading layer and shared, without a copy, by every query that keeps it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace phasing {

struct aligned_read {
    std::string name;
    int32_t ref_id = -1;
    int32_t position = -1;       // 0-based
    uint16_t flag = 0;           // the FLAG field
    uint8_t mapping_quality = 0;
    bool has_insertion = false;  // whether any CIGAR operation is an insertion (I)
    int32_t mate_ref_id = -1;    // where the record says its mate lies (RNEXT, PNEXT)
    int32_t mate_position = -1;
    // The sequence along the reference: soft clips left out, '-' for
    // deletions, 'N' for skipped bases, '*' for padding, nothing for hard
    // clips; empty for a record without a sequence.
    std::string aligned_bases;

    bool is_mapped() const { return (flag & 0x4) == 0; }
    // The mate bits alone, whether or not the read is marked as paired.
    bool is_first_mate() const { return (flag & 0x40) != 0; }
    bool is_second_mate() const { return (flag & 0x80) != 0; }
};

// The reads of one query, in the order the file holds them.
using aligned_reads = std::vector<std::shared_ptr<const aligned_read>>;

}  // namespace phasing
