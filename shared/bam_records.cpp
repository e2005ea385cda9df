/*
 * Turns the decompressed bytes of a BAM file into records, and chosen records into alignments. The
 * header must be skipped first, since records follow it directly; then each read takes one record
 * and checks its lengths and CIGAR codes. Building an alignment works on the bytes kept in the
 * record and relies on those checks. Damaged input ends in one fatal error, thrown from whichever
 * step meets it.
 */
#include "bam_records.h"

#include <algorithm>
#include <cstring>

#include "fatal_error.h"

namespace {

[[noreturn]] void fail() { throw fatal_error(message::read_bam); }

// Copied with memcpy because fields after a name of any length need not be aligned.
int32_t get_i32(const char* p) {
    uint32_t value;
    std::memcpy(&value, p, 4);
    return static_cast<int32_t>(value);
}
uint32_t get_u32(const char* p) {
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value;
}
uint16_t get_u16(const char* p) {
    uint16_t value;
    std::memcpy(&value, p, 2);
    return value;
}

// For places where the data may not end: a short read is damage here.
void read_exactly(bgzf_stream& stream, void* out, size_t count) {
    if (read_bgzf(stream, out, count) != count) fail();
}

const char cigar_letters[] = "MIDNSHP=X";

struct record_layout {
    size_t name_length;
    size_t cigar_count;
    int32_t sequence_length;
    size_t cigar_offset;
    size_t sequence_offset;
};

// Needs the 32 fixed bytes, which read_bam_record makes sure of. A name length of 8 and 2 CIGAR
// operations put the CIGAR at 40 and the packed sequence at 48.
record_layout layout_of(const bam_record& record) {
    const char* p = record.bytes.data();
    record_layout layout;
    layout.name_length = static_cast<uint8_t>(p[8]);
    layout.cigar_count = get_u16(p + 12);
    layout.sequence_length = get_i32(p + 16);
    layout.cigar_offset = 32 + layout.name_length;
    layout.sequence_offset = layout.cigar_offset + 4 * layout.cigar_count;
    return layout;
}

}  // namespace

int32_t skip_bam_header(bgzf_stream& stream) {
    char magic[4];
    read_exactly(stream, magic, 4);
    if (std::memcmp(magic, "BAM\1", 4) != 0) fail();
    char word[4];
    read_exactly(stream, word, 4);
    const int32_t text_length = get_i32(word);
    if (text_length < 0) fail();
    std::vector<char> skip(static_cast<size_t>(text_length));
    read_exactly(stream, skip.data(), skip.size());
    read_exactly(stream, word, 4);
    const int32_t references = get_i32(word);
    if (references < 0) fail();
    for (int32_t r = 0; r < references; ++r) {
        read_exactly(stream, word, 4);
        const int32_t name_length = get_i32(word);
        if (name_length < 0) fail();
        // The 4 extra bytes are the reference's length, which follows its name.
        skip.resize(static_cast<size_t>(name_length) + 4);
        read_exactly(stream, skip.data(), skip.size());
    }
    return references;
}

bool read_bam_record(bgzf_stream& stream, bam_record& record) {
    char word[4];
    const size_t got = read_bgzf(stream, word, 4);
    // No bytes at all is the regular end of the file; one to three mean it was cut inside a length
    // field.
    if (got == 0) return false;
    if (got != 4) fail();
    const int32_t size = get_i32(word);
    if (size < 32) fail();
    // Grown as the bytes arrive, so that a damaged size field cannot make a
    // huge buffer before the data runs out.
    record.bytes.clear();
    for (size_t remaining = static_cast<size_t>(size); remaining > 0;) {
        const size_t part = std::min(remaining, size_t{1} << 20);
        const size_t at = record.bytes.size();
        record.bytes.resize(at + part);
        read_exactly(stream, record.bytes.data() + at, part);
        remaining -= part;
    }
    const record_layout layout = layout_of(record);
    // Bases take half a byte each, rounded up, and qualities a whole one: 5 bases need 3 + 5
    // bytes. As the sequence offset lies after the name and CIGAR, this also proves those are
    // inside the record before the loop below reads them.
    if (layout.sequence_length < 0 ||
        layout.sequence_offset + (static_cast<size_t>(layout.sequence_length) + 1) / 2 +
                static_cast<size_t>(layout.sequence_length) >
            record.bytes.size())
        fail();
    const char* p = record.bytes.data();
    record.ref_id = get_i32(p);
    record.position = get_i32(p + 4);
    int64_t end = record.position;
    for (size_t i = 0; i < layout.cigar_count; ++i) {
        // The low four bits are the operation's code, the rest its length: 1600 is code 0, 'M',
        // over 100 bases.
        const uint32_t op = get_u32(p + layout.cigar_offset + 4 * i);
        const uint32_t code = op & 0xf;
        // build_alignment indexes the nine letters without a check of its own, so a larger code
        // must stop here.
        if (code > 8) fail();
        const char type = cigar_letters[code];
        if (type == 'M' || type == 'D' || type == 'N' || type == '=' || type == 'X')
            end += op >> 4;
    }
    // The sum is kept in 64 bits, so an end beyond the 32-bit range is seen before it is narrowed.
    if (end > INT32_MAX) fail();
    record.end_position = static_cast<int32_t>(end);
    return true;
}

// Takes a record that read_bam_record has filled.
BamTools::BamAlignment build_alignment(const bam_record& record) {
    static const char bases[] = "=ACMGRSVTWYHKDBN";
    const record_layout layout = layout_of(record);
    const char* p = record.bytes.data();
    BamTools::BamAlignment alignment;
    alignment.RefID = record.ref_id;
    alignment.Position = record.position;
    alignment.AlignmentFlag = get_u16(p + 14);
    alignment.MapQuality = static_cast<uint8_t>(p[9]);
    alignment.Length = layout.sequence_length;
    // The stored length counts the closing zero byte, which is left out of the name.
    if (layout.name_length > 0) alignment.Name.assign(p + 32, layout.name_length - 1);
    alignment.CigarData.reserve(layout.cigar_count);
    int64_t query_length = 0;
    for (size_t i = 0; i < layout.cigar_count; ++i) {
        const uint32_t op = get_u32(p + layout.cigar_offset + 4 * i);
        const char type = cigar_letters[op & 0xf];
        alignment.CigarData.emplace_back(type, op >> 4);
        if (type == 'M' || type == 'I' || type == 'S' || type == '=' || type == 'X')
            query_length += op >> 4;
    }
    const int32_t length = layout.sequence_length;
    // A record without a sequence keeps its CIGAR, but its aligned bases stay empty.
    if (length == 0) return alignment;
    // A CIGAR that takes more or fewer bases than the sequence holds is a
    // damaged record.
    if (layout.cigar_count > 0 && query_length != length) fail();
    const uint8_t* packed = reinterpret_cast<const uint8_t*>(p + layout.sequence_offset);
    std::string& aligned = alignment.AlignedBases;
    aligned.reserve(static_cast<size_t>(length) + 16);
    // Counts the sequence's bases used so far. The length check above keeps it inside the packed
    // bytes.
    int64_t k = 0;
    for (const auto& op : alignment.CigarData) {
        switch (op.Type) {
            case 'M':
            case 'I':
            case '=':
            case 'X': {
                const size_t start = aligned.size();
                aligned.resize(start + op.Length);
                char* out = &aligned[start];
                for (uint32_t i = 0; i < op.Length; ++i, ++k) {
                    const uint8_t pair = packed[k >> 1];
                    // Two bases share a byte, the earlier in the high half: bases 0 and 1 come
                    // from byte 0, base 2 from the high half of byte 1.
                    out[i] = bases[(k & 1) == 0 ? (pair >> 4) : (pair & 0xf)];
                }
                break;
            }
            // Clipped bases are in the sequence but not in the aligned text, so they are only
            // stepped over; without this every later base would shift.
            case 'S':
                k += op.Length;
                break;
            case 'D':
                aligned.append(op.Length, '-');
                break;
            case 'P':
                aligned.append(op.Length, '*');
                break;
            case 'N':
                aligned.append(op.Length, 'N');
                break;
            // Hard clips have no bases in the sequence and leave no trace in the text.
            default:
                break;
        }
    }
    return alignment;
}
