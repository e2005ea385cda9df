#include "record_fields.h"

#include <cstring>

#include "packed_bases.h"

namespace phasing {

namespace {

bool names_hashed = true;

}  // namespace

bool place_of(const bam1_t& record, record_place& place) {
    place.ref_id = record.core.tid;
    place.position = static_cast<int32_t>(record.core.pos);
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
    if (end > INT32_MAX) return false;
    place.end_position = static_cast<int32_t>(end);
    return true;
}

bool lengths_agree(const bam1_t& record) {
    const bam1_core_t& core = record.core;
    if (core.l_qseq == 0 || core.n_cigar == 0) return true;
    return bam_cigar2qlen(static_cast<int>(core.n_cigar), bam_get_cigar(&record)) == core.l_qseq;
}

void hash_read_names(bool on) { names_hashed = on; }

bool build_read(const bam1_t& record, const record_place& place, aligned_read& read) {
    const bam1_core_t& core = record.core;
    read.ref_id = place.ref_id;
    read.position = place.position;
    read.flag = core.flag;
    read.mapping_quality = core.qual;
    read.mate_ref_id = core.mtid;
    read.mate_position = static_cast<int32_t>(core.mpos);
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
            default:
                break;
        }
    }
    return true;
}

namespace {

constexpr size_t words(size_t bytes) { return (bytes + 7) / 8; }

size_t data_used(const bam1_core_t& core) {
    return static_cast<size_t>(core.l_qname) + 4 * size_t{core.n_cigar} +
           (static_cast<size_t>(core.l_qseq) + 1) / 2;
}

}  // namespace

size_t keep_record(const bam1_t& record, record_words& bytes) {
    const bam1_core_t& core = record.core;
    const size_t used = data_used(core);
    const size_t offset = bytes.size();
    bytes.resize(offset + words(sizeof core) + words(used));
    std::memcpy(&bytes[offset], &core, sizeof core);
    std::memcpy(&bytes[offset + words(sizeof core)], record.data, used);
    return offset;
}

size_t kept_record_words(const bam1_t& kept) {
    return words(sizeof kept.core) + words(static_cast<size_t>(kept.l_data));
}

bam1_t kept_record(record_words& bytes, size_t offset) {
    bam1_t record{};
    std::memcpy(&record.core, &bytes[offset], sizeof record.core);
    record.data = reinterpret_cast<uint8_t*>(&bytes[offset + words(sizeof record.core)]);
    record.l_data = static_cast<int>(data_used(record.core));
    record.m_data = static_cast<uint32_t>(record.l_data);
    return record;
}

}  // namespace phasing
