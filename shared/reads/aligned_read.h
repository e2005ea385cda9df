// One alignment as the counting code sees it: built once per record by the
// reading layer and shared, without a copy, by every query that keeps it.
#pragma once
#include <cstdint>
#include <memory>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace phasing {

struct aligned_read {
    std::string name;
    // A hash of the name, as name_hash_of gives it; the reading layer fills
    // it in, and 0 stands for not filled in.
    uint64_t name_hash = 0;
    int32_t ref_id = -1;
    int32_t position = -1;       // 0-based
    uint16_t flag = 0;           // the FLAG field
    uint8_t mapping_quality = 0;
    bool has_insertion = false;  // whether any CIGAR operation is an insertion (I)
    int32_t mate_ref_id = -1;    // where the record says its mate lies (RNEXT, PNEXT)
    int32_t mate_position = -1;
    // The largest position of the read's other alignments on this reference,
    // as the record's SA tag lists them (a chimeric read's supplementary and
    // primary alignments), or -1; filled in only for a program that asks.
    int32_t other_position = -1;
    // Whether the record's MC tag gives the mate a clip long enough to be
    // aligned elsewhere (so that the mate may have other alignments that no
    // record seen lists); filled in only for a program that asks.
    bool mate_clipped = false;
    // Whether the record has an SA tag (on any reference); filled in only
    // for a program that asks.
    bool lists_others = false;
    // The sequence along the reference: soft clips left out, '-' for
    // deletions, 'N' for skipped bases, '*' for padding, nothing for hard
    // clips; empty for a record without a sequence.
    std::string aligned_bases;
    // Room for the program that takes the read to note where it put it, so
    // that a later query holding the same read finds it there without a
    // lookup by name. The reading layer clears it whenever it builds the
    // read and never reads it; the taker writes it only on the thread that
    // takes the queries holding the read.
    mutable uint64_t taker_key = 0;
    mutable uint32_t taker_number = 0;

    bool is_mapped() const { return (flag & 0x4) == 0; }
    // The mate bits alone, whether or not the read is marked as paired.
    bool is_first_mate() const { return (flag & 0x40) != 0; }
    bool is_second_mate() const { return (flag & 0x80) != 0; }
};

// The hash the reading layer gives a read's name (never 0).
inline uint64_t name_hash_of(std::string_view name) {
    const uint64_t hash = std::hash<std::string_view>()(name);
    return hash == 0 ? 1 : hash;
}

// The read's name hash, worked out when the read lacks it.
inline uint64_t name_hash_of(const aligned_read& read) {
    return read.name_hash != 0 ? read.name_hash : name_hash_of(read.name);
}

// The reads of one query, in the order the file holds them.
using aligned_reads = std::vector<std::shared_ptr<const aligned_read>>;

}  // namespace phasing
