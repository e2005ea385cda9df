/*
 * Turns the result of one region query into one block of a sample's haplotype store. Each
 * alignment passes the filters of key_of and is kept under a text key, later ones replacing
 * earlier ones; the kept records go to count_haplotypes, which appends the block. Records point at
 * the bases inside the alignments, so these stay in the scratch until the tally is done. Calls on
 * a stream must follow the order of its scheduled queries, and a block without a query appends a
 * placeholder instead.
 */
#include "block_reads.h"

#include <cstring>

#include "aligned_bases.h"
#include "block_tally.h"

namespace blockphase {

namespace {

// How a retained alignment is keyed: under its Name, or Name + "_2".
enum class read_key { none, name, name_2 };

// The filters in order, each counting the reads it leaves out.
read_key key_of(const aligned_read& alignment, int32_t first_site, int32_t max_distance,
                read_accounting* accounting, read_counts& counts) {
    if (!passes_first_checks(accounting ? &accounting->filter : nullptr, counts, alignment))
        return read_key::none;
    const int32_t d = start_distance(first_site, alignment.position);
    // An alignment without bases (a secondary one as aligners write them)
    // shows nothing at the block: kept, it would take the place of an
    // earlier alignment of its name and hide that one's letters.
    if (d > max_distance || alignment.aligned_bases.empty()) {
        ++counts.not_reaching;
        return read_key::none;
    }
    // With a limit of 100, a mapped alignment at distance 99 goes under its Name; at 100 a second
    // mate goes under Name + "_2" and any other read counts as not reaching.
    if (alignment.is_mapped() && d < max_distance) return read_key::name;
    if (alignment.is_second_mate()) return read_key::name_2;
    ++counts.not_reaching;
    return read_key::none;
}

}  // namespace

read_record_map retain_alignments(const aligned_reads& alignments,
                                  int32_t first_site, int32_t max_distance,
                                  read_accounting* accounting) {
    read_counts spare;
    // Without accounting the counts land in a spare that is thrown away, so the code below needs
    // no test for it.
    read_counts& counts = accounting ? accounting->counts : spare;
    read_record_map records;
    int64_t entered = 0;
    for (const auto& shared : alignments) {
        const aligned_read& alignment = *shared;
        const read_key key = key_of(alignment, first_site, max_distance, accounting, counts);
        if (key == read_key::none) continue;
        paired_reads record;
        record.position = alignment.position;
        record.aligned_bases = alignment.aligned_bases;
        records[key == read_key::name ? alignment.name : alignment.name + "_2"] = std::move(record);
        ++entered;
    }
    // Each entry that did not add a key replaced a record: three alignments under two keys give
    // replaced 1 and counted 2.
    const int64_t replaced = entered - static_cast<int64_t>(records.size());
    counts.same_name += replaced;
    counts.counted += entered - replaced;
    return records;
}

namespace {

uint64_t load_word(const char* bytes) {
    uint64_t word;
    // Copied because a word may start at any byte of a name, where a direct read through a
    // uint64_t pointer is not allowed.
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

}  // namespace

uint64_t key_hash(const char* text, size_t length) {
    uint64_t head = 0;
    uint64_t middle = 0;
    uint64_t tail = 0;
    if (length >= 8) {
        head = load_word(text);
        // The three words overlap in short texts: length 10 reads from bytes 0, 1 and 2. Beyond 24
        // bytes some are left unread, which costs at most extra comparisons, as keys are compared
        // in full.
        middle = load_word(text + length / 2 - 4);
        tail = load_word(text + length - 8);
    } else {
        for (size_t k = 0; k < length; ++k) head = head << 8 | static_cast<unsigned char>(text[k]);
    }
    uint64_t h = (length + 1) * 0x9e3779b97f4a7c15u;
    h = (h ^ head) * 0xff51afd7ed558ccdu;
    h = (h ^ middle ^ (h >> 32)) * 0x9e3779b97f4a7c15u;
    h = (h ^ tail ^ (h >> 32)) * 0xc4ceb9fe1a85ec53u;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdu;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53u;
    return h ^ (h >> 33);
}

void retain_alignments(const aligned_reads& alignments, int32_t first_site,
                       int32_t max_distance, read_accounting* accounting,
                       retained_reads& retained, retain_scratch& scratch) {
    read_counts spare;
    read_counts& counts = accounting ? accounting->counts : spare;
    retained.clear();
    scratch.key_texts.clear();
    // Name + "_2" texts, made in room that does not move while they are used.
    if (scratch.suffixed.size() < alignments.size()) scratch.suffixed.resize(alignments.size());
    size_t suffixed_used = 0;
    // Open addressing over the keys met so far, each slot 1 + its place in
    // `retained` (0: free), at most half full.
    size_t slots = 16;
    while (slots < 2 * alignments.size()) slots *= 2;
    // Cleared for each block, as slots refer to this call's records. With 20 alignments there are
    // 64 slots; a power of two lets the mask wrap the index, and the free half ensures that
    // probing ends.
    scratch.table.assign(slots, 0);
    const size_t mask = slots - 1;
    int64_t entered = 0;
    for (const auto& shared : alignments) {
        const aligned_read& alignment = *shared;
        const read_key key = key_of(alignment, first_site, max_distance, accounting, counts);
        if (key == read_key::none) continue;
        ++entered;
        const std::string* text = &alignment.name;
        if (key == read_key::name_2) {
            std::string& suffixed = scratch.suffixed[suffixed_used++];
            suffixed.assign(alignment.name);
            suffixed += "_2";
            text = &suffixed;
        }
        const retained_read record(alignment.position, alignment.aligned_bases);
        size_t at = static_cast<size_t>(key_hash(text->data(), text->size())) & mask;
        // Probes slot by slot until a free one or the same key. retained and key_texts grow
        // together, so one slot number finds both.
        for (;;) {
            const uint32_t slot = scratch.table[at];
            if (slot == 0) {
                scratch.table[at] = static_cast<uint32_t>(retained.size() + 1);
                retained.push_back(record);
                scratch.key_texts.push_back(text);
                break;
            }
            if (*scratch.key_texts[slot - 1] == *text) {
                // A later alignment under the same key replaces the earlier one.
                retained[slot - 1] = record;
                break;
            }
            at = (at + 1) & mask;
        }
    }
    const int64_t replaced = entered - static_cast<int64_t>(retained.size());
    counts.same_name += replaced;
    counts.counted += entered - replaced;
}

void retain_alignments(const aligned_reads& alignments, int32_t first_site,
                       int32_t max_distance, read_accounting* accounting,
                       retained_reads& retained) {
    // May go out of scope on return: the records point into the alignments, not into the scratch.
    retain_scratch scratch;
    retain_alignments(alignments, first_site, max_distance, accounting, retained, scratch);
}

void tally_alignments(const aligned_reads& alignments, std::vector<int32_t>& positions,
                      int32_t max_distance, int32_t sample_index, read_accounting* accounting,
                      block_scratch& scratch, haplotype_store& store) {
    if (positions.empty()) return store.add_placeholder();
    // The count runs on from block to block, so its value here marks where this block's reads
    // begin.
    const int64_t counted_before = accounting ? accounting->counts.counted : 0;
    retain_alignments(alignments, positions.front(), max_distance, accounting, scratch.retained,
                      scratch.keys);
    count_haplotypes(scratch.retained, positions, max_distance, sample_index, scratch.counts,
                     store);
    // Reads the block that count_haplotypes has just appended, the last in the store.
    settle_counted(accounting, counted_before, reads_of(store, store.blocks.size() - 1));
}

tally tally_alignments(const aligned_reads& alignments,
                       std::vector<int32_t>& positions, int32_t max_distance,
                       int32_t sample_index, read_accounting* accounting) {
    block_scratch scratch;
    haplotype_store store;
    tally_alignments(alignments, positions, max_distance, sample_index, accounting, scratch, store);
    // The fresh store holds this one block, at 0.
    return tally_of(store, 0);
}

bool queries_a_reader(int32_t ref_id, const std::vector<int32_t>& positions) {
    // select_part_blocks schedules queries by this same test; if the two came apart, the stream's
    // next query would belong to another block.
    return !positions.empty() && is_queried(ref_id, positions.front());
}

void collect_haplotype(query_stream& stream, int32_t ref_id, std::vector<int32_t>& positions,
                       int32_t max_distance, int32_t sample_index, read_accounting* accounting,
                       block_scratch& scratch, haplotype_store& store) {
    // The placeholder keeps the store's block numbers in step with the walk, since the stage looks
    // up the same number in each sample's store.
    if (!queries_a_reader(ref_id, positions)) return store.add_placeholder();
    next_query_result(stream, ref_id, positions.front(), scratch.alignments);
    if (accounting) ++accounting->counts.queries;
    tally_alignments(scratch.alignments, positions, max_distance, sample_index, accounting, scratch,
                     store);
    // Only now, since scratch.retained pointed into these alignments during the tally.
    scratch.alignments.clear();
}

tally collect_haplotype(query_stream& stream, int32_t ref_id, std::vector<int32_t>& positions,
                        int32_t max_distance, int32_t sample_index,
                        read_accounting* accounting) {
    block_scratch scratch;
    haplotype_store store;
    collect_haplotype(stream, ref_id, positions, max_distance, sample_index, accounting, scratch,
                      store);
    return tally_of(store, 0);
}

}  // namespace blockphase
