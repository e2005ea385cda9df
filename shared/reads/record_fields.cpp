/*
 * Turns the library's BAM records into aligned reads and packs the parts needed for that into word
 * buffers, so that a read can be built later from the copy. keep_record appends a record to a
 * buffer, kept_record gives a view of it, and build_read fills a read from such a view or from the
 * original record. Both keep_record and build_read find the SA and MC tags through
 * other_fields_of, so the copied layout must stay one that this function can walk. Two
 * process-wide switches decide whether names are hashed and whether those tags are looked at.
 */
#include "record_fields.h"

#include <algorithm>
#include <cstring>

#include "packed_bases.h"

namespace phasing {

namespace {

// While this is off, build_read sets every name_hash to 0, so equal hashes then say nothing about
// equal names.
bool names_hashed = true;
// Off by default: other_fields_of then finds nothing, and records are kept without qualities or
// tags.
bool other_alignments_found = false;

// Bytes rounded up to whole 8-byte words: 16 bytes take 2 words, 17 take 3.
constexpr size_t words(size_t bytes) { return (bytes + 7) / 8; }

// Bytes of the name, the CIGAR (4 per operation) and the bases, packed two to a byte, so an odd
// count rounds up. A 12-byte name field, 3 operations and 151 bases give 12 + 12 + 76 = 100.
size_t data_used(const bam1_core_t& core) {
    return static_cast<size_t>(core.l_qname) + 4 * size_t{core.n_cigar} +
           (static_cast<size_t>(core.l_qseq) + 1) / 2;
}

// Where the record's tags begin in its data.
size_t tags_start(const bam1_core_t& core) {
    // The qualities, one byte per base, lie between the packed bases and the tags.
    return data_used(core) + static_cast<size_t>(core.l_qseq);
}

// The bytes a tag's value takes at `value` (its type letter first), or 0
// when it runs past `end` or has no known type.
size_t value_size(const uint8_t* value, const uint8_t* end) {
    // At least one byte must be left at `value`, since the type letter is read unchecked; the
    // caller's test for 3 bytes ensures it.
    const auto left = static_cast<size_t>(end - value);
    size_t size = 0;
    switch (value[0]) {
        case 'A': case 'c': case 'C': size = 2; break;
        case 's': case 'S': size = 3; break;
        case 'i': case 'I': case 'f': size = 5; break;
        case 'd': size = 9; break;
        case 'Z': case 'H': {
            // The search is bounded by the bytes left, so text without a closing zero gives 0
            // instead of running on.
            const void* zero = std::memchr(value + 1, 0, left - 1);
            size = zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - value) + 1 : 0;
            break;
        }
        case 'B': {
            // An array has 6 bytes before its elements: the letter B, the element type and a
            // 4-byte count.
            if (left < 6) return 0;
            size_t width = 0;
            switch (value[1]) {
                case 'c': case 'C': width = 1; break;
                case 's': case 'S': width = 2; break;
                case 'i': case 'I': case 'f': width = 4; break;
                default: return 0;
            }
            uint32_t count;
            std::memcpy(&count, value + 2, 4);
            // Dividing the room left, rather than multiplying the count, keeps a huge count from
            // overflowing. Three 's' elements need 6 + 2 * 3 = 12 bytes.
            if (count > (left - 6) / width) return 0;
            size = 6 + width * count;
            break;
        }
        default: return 0;
    }
    return size <= left ? size : 0;
}

// Drops the two-letter tag and its type letter in front and the closing zero behind; the field
// must therefore hold at least 4 bytes, as any 'Z' field accepted by value_size does.
std::string_view field_text(std::string_view field) { return field.substr(3, field.size() - 4); }

// The fields that tell of the read's other alignments: its SA tag, and its
// MC tag when that clips the mate enough to align elsewhere.
struct other_fields {
    std::string_view sa;
    std::string_view mc;
    size_t size() const { return sa.size() + mc.size(); }
};

// The views returned point into the record's data and last no longer than it does. If a tag occurs
// twice, the later one counts.
other_fields other_fields_of(const bam1_t& record) {
    other_fields fields;
    if (!other_alignments_found || record.l_data < 0) return fields;
    const size_t start = tags_start(record.core);
    // A record kept without its qualities ends before this point, so it is taken to have no tags.
    if (static_cast<size_t>(record.l_data) < start) return fields;
    const uint8_t* at = record.data + start;
    const uint8_t* end = record.data + record.l_data;
    // One walk over the tags, which stops at the first that does not read.
    while (end - at >= 3) {
        const size_t size = value_size(at + 2, end);
        if (size == 0) break;
        if (at[2] == 'Z' && at[0] == 'S' && at[1] == 'A')
            fields.sa = {reinterpret_cast<const char*>(at), size + 2};
        else if (at[2] == 'Z' && at[0] == 'M' && at[1] == 'C')
            fields.mc = {reinterpret_cast<const char*>(at), size + 2};
        at += 2 + size;
    }
    if (!fields.mc.empty() && !clipped_for_other_alignments(field_text(fields.mc))) fields.mc = {};
    return fields;
}

}  // namespace

void find_other_alignments(bool on) { other_alignments_found = on; }
bool finds_other_alignments() { return other_alignments_found; }

// The largest 0-based position among the entries on `reference`, or -1 when there is none. With
// "chr1,101,+,50M,60,0;chr2,900,+,50M,60,0;" and chr1 the result is 100. Entries that do not read
// are passed over, not reported.
int32_t last_other_alignment(std::string_view text, std::string_view reference) {
    int32_t last = -1;
    while (!text.empty()) {
        const size_t end = std::min(text.find(';'), text.size());
        const std::string_view entry = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        const size_t comma = entry.find(',');
        if (comma == std::string_view::npos || entry.substr(0, comma) != reference) continue;
        int64_t position = 0;
        size_t k = comma + 1;
        // Stops once the value exceeds INT32_MAX, so more digits cannot overflow it; the check
        // below then rejects the entry.
        for (; k < entry.size() && entry[k] >= '0' && entry[k] <= '9' && position <= INT32_MAX; ++k)
            position = position * 10 + (entry[k] - '0');
        if (k == comma + 1 || k == entry.size() || entry[k] != ',' || position < 1 ||
            position > INT32_MAX)
            continue;
        last = std::max(last, static_cast<int32_t>(position - 1));
    }
    return last;
}

// Only the outermost operation at each end counts, and a lone operation is both first and last.
// Text without a CIGAR, such as "*", gives false.
bool clipped_for_other_alignments(std::string_view cigar) {
    size_t first_length = 0, last_length = 0, length = 0;
    bool first_clip = false, last_clip = false, first = true;
    for (const char c : cigar) {
        if (c >= '0' && c <= '9') {
            // The cap keeps a long run of digits from overflowing the length.
            length = std::min<size_t>(length * 10 + static_cast<size_t>(c - '0'), 1u << 30);
            continue;
        }
        const bool clip = c == 'S' || c == 'H';
        if (first) {
            first_clip = clip;
            first_length = length;
            first = false;
        }
        last_clip = clip;
        last_length = length;
        length = 0;
    }
    return (first_clip && first_length >= other_alignment_clip) ||
           (last_clip && last_length >= other_alignment_clip);
}

// Only the upper side is limited; a negative position, as of an unplaced record, passes unchanged.
int32_t within_positions(int64_t position) {
    return static_cast<int32_t>(std::min<int64_t>(position, INT32_MAX));
}

// The end is one past the last reference base: position 100 with 10M2I3D5M ends at 118, as the
// insertion takes no reference. Returns false at an unknown operation, with end_position not
// updated.
bool place_of(const bam1_t& record, record_place& place) {
    place.ref_id = record.core.tid;
    place.position = within_positions(record.core.pos);
    const uint32_t* cigar = bam_get_cigar(&record);
    int64_t end = place.position;
    for (uint32_t i = 0; i < record.core.n_cigar; ++i) {
        const uint32_t code = bam_cigar_op(cigar[i]);
        if (code > BAM_CDIFF) return false;
        // M, D, N, = and X take reference bases.
        if (code == BAM_CMATCH || code == BAM_CDEL || code == BAM_CREF_SKIP ||
            code == BAM_CEQUAL || code == BAM_CDIFF)
            end += bam_cigar_oplen(cigar[i]);
    }
    // On a chromosome longer than 2^31 bases a read may end (or start)
    // past the last position a site can have: it is taken to end there,
    // which is exact for every site.
    place.end_position = within_positions(end);
    return true;
}

// Holds when the CIGAR takes exactly as many bases as the record has, or when either is absent.
// build_read depends on this to keep its unpacking inside the sequence.
bool lengths_agree(const bam1_t& record) {
    const bam1_core_t& core = record.core;
    if (core.l_qseq == 0 || core.n_cigar == 0) return true;
    return bam_cigar2qlen(static_cast<int>(core.n_cigar), bam_get_cigar(&record)) == core.l_qseq;
}

void hash_read_names(bool on) { names_hashed = on; }

// Every field must be set here, because a recycled read still holds those of an earlier record.
// False means that CIGAR and sequence disagree; the other fields are then filled in, but
// aligned_bases is empty.
bool build_read(const bam1_t& record, const record_place& place, const sam_hdr_t* header,
                aligned_read& read) {
    const bam1_core_t& core = record.core;
    const other_fields others = other_fields_of(record);
    read.other_position = -1;
    // Without a header or a valid reference there is no name to compare with, so other_position
    // stays -1 although lists_others may still be true.
    if (!others.sa.empty() && header && core.tid >= 0 && core.tid < header->n_targets)
        read.other_position = last_other_alignment(field_text(others.sa), header->target_name[core.tid]);
    read.mate_clipped = !others.mc.empty();
    read.taker_key = 0;
    read.taker_number = 0;
    read.lists_others = !others.sa.empty();
    read.ref_id = place.ref_id;
    read.position = place.position;
    read.flag = core.flag;
    read.mapping_quality = core.qual;
    read.mate_ref_id = core.mtid;
    read.mate_position = within_positions(core.mpos);
    // l_qname counts the closing zero and the padding zeros after it: 12 with 3 extra leaves a
    // name of 8 characters.
    const int name_length = core.l_qname - core.l_extranul - 1;
    const std::string_view name(bam_get_qname(&record),
                                name_length > 0 ? static_cast<size_t>(name_length) : 0);
    read.name.assign(name.data(), name.size());
    // Hashed from the record, not from the copy: a recycled read's room may
    // still be in another core's cache, and reading the copy back would wait
    // for it.
    read.name_hash = names_hashed ? name_hash_of(name) : 0;
    const uint32_t* cigar = bam_get_cigar(&record);
    read.has_insertion = false;
    for (uint32_t i = 0; i < core.n_cigar; ++i)
        if (bam_cigar_op(cigar[i]) == BAM_CINS) read.has_insertion = true;
    read.aligned_bases.clear();
    const int32_t length = core.l_qseq;
    if (length == 0) return true;
    if (!lengths_agree(record)) return false;
    const uint8_t* packed = bam_get_seq(&record);
    std::string& aligned = read.aligned_bases;
    aligned.reserve(static_cast<size_t>(length) + 16);
    // `k` is the place in the record's own sequence, apart from the length of `aligned`: clips
    // move only `k`, gaps only lengthen `aligned`. For ACGTACG with 2S3M1D2M the result is
    // "GTA-CG".
    int64_t k = 0;
    for (uint32_t c = 0; c < core.n_cigar; ++c) {
        const uint32_t op_length = bam_cigar_oplen(cigar[c]);
        switch (bam_cigar_op(cigar[c])) {
            case BAM_CMATCH:
            case BAM_CINS:
            case BAM_CEQUAL:
            case BAM_CDIFF: {
                const size_t start = aligned.size();
                aligned.resize(start + op_length);
                unpack_bases(packed, k, op_length, &aligned[start]);
                k += op_length;
                break;
            }
            case BAM_CSOFT_CLIP:
                k += op_length;
                break;
            case BAM_CDEL:
                aligned.append(op_length, '-');
                break;
            case BAM_CPAD:
                aligned.append(op_length, '*');
                break;
            case BAM_CREF_SKIP:
                aligned.append(op_length, 'N');
                break;
            // Hard-clipped bases are not in the record, so neither side moves.
            default:
                break;
        }
    }
    return true;
}

// Appends the core, one word with the byte count, then the data, and returns the word index where
// they start. An index stays good when the buffer grows, which a pointer might not.
size_t keep_record(const bam1_t& record, record_words& bytes) {
    const bam1_core_t& core = record.core;
    const other_fields others = other_fields_of(record);
    // With SA or MC to keep, the qualities are copied too, so that the tags land where tags_start
    // looks for them; otherwise they are left out.
    const size_t used = others.size() == 0 ? data_used(core) : tags_start(core);
    const uint64_t length = used + others.size();
    const size_t offset = bytes.size();
    bytes.resize(offset + words(sizeof core) + 1 + words(length));
    std::memcpy(&bytes[offset], &core, sizeof core);
    bytes[offset + words(sizeof core)] = length;
    uint8_t* data = reinterpret_cast<uint8_t*>(&bytes[offset + words(sizeof core) + 1]);
    std::memcpy(data, record.data, used);
    if (!others.sa.empty()) std::memcpy(data + used, others.sa.data(), others.sa.size());
    if (!others.mc.empty()) std::memcpy(data + used + others.sa.size(), others.mc.data(), others.mc.size());
    return offset;
}

// Must match the size that keep_record adds to the buffer for the same record.
size_t kept_record_words(const bam1_t& kept) {
    return words(sizeof kept.core) + 1 + words(static_cast<size_t>(kept.l_data));
}

// The record returned borrows its data from `bytes`: it must not be freed or grown by the library,
// nor used after the buffer moves.
bam1_t kept_record(record_words& bytes, size_t offset) {
    bam1_t record{};
    std::memcpy(&record.core, &bytes[offset], sizeof record.core);
    const size_t length = static_cast<size_t>(bytes[offset + words(sizeof record.core)]);
    record.data = reinterpret_cast<uint8_t*>(&bytes[offset + words(sizeof record.core) + 1]);
    record.l_data = static_cast<int>(length);
    record.m_data = static_cast<uint32_t>(length);
    return record;
}

}  // namespace phasing
