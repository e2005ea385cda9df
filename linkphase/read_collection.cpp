#include "read_collection.h"

#include <algorithm>
#include <cstdlib>

#include "characters.h"
#include "numbers.h"

namespace linkphase {

namespace {


uint8_t letter_bit(char c) {
    const int letter = phasing::base_code(c);
    return letter < 0 ? 0 : static_cast<uint8_t>(1u << letter);
}

}  // namespace

void recorded_alignments(const aligned_reads& alignments,
                         int32_t first_site, int32_t second_site, int32_t max_distance,
                         const read_filter* filter, read_counts* counts,
                         std::vector<recorded_alignment>& recorded) {
    read_counts spare;
    read_counts& c = counts ? *counts : spare;
    recorded.clear();
    for (const auto& shared : alignments) {
        const aligned_read& alignment = *shared;
        if (!passes_first_checks(filter, c, alignment)) continue;
        const bool first_mate = alignment.is_first_mate();
        if (!first_mate && !alignment.is_second_mate()) {
            ++c.unpaired;
            continue;
        }
        const int32_t d = start_distance(first_site, alignment.position);
        if (!(d < max_distance)) {
            ++c.not_reaching;
            continue;
        }
        ++(first_mate ? c.counted : c.mates_for_links);
        recorded_alignment entry;
        entry.alignment = &alignment;
        entry.name = alignment.name;
        entry.hash = name_hash_of(alignment);
        entry.mate_ref_id = alignment.mate_ref_id;
        entry.mate_position = alignment.mate_position;
        entry.first_mate = first_mate;
        entry.first_base = base_at_site(alignment.aligned_bases, alignment.position, first_site);
        entry.second_base = base_at_site(alignment.aligned_bases, alignment.position, second_site);
        recorded.push_back(entry);
    }
}

namespace {

// The read updates of one pair over its recorded alignments, in order; with
// `links`, its links change too.
void record_reads(reads_in_flight& reads, const std::vector<recorded_alignment>& recorded,
                  uint32_t first_slot, uint64_t finish, link_table* links,
                  const chromosome_sites& sites) {
    for (size_t k = 0; k < recorded.size(); ++k) {
        const recorded_alignment& entry = recorded[k];
        uint32_t number = entry.number;
        // Not in flight before this query, or entered by an earlier alignment of it.
        if (number == UINT32_MAX) number = find_read(reads, entry.name, entry.hash);
        if (number == UINT32_MAX) number = add_read(reads, entry.name, entry.hash);
        read_in_flight& read = reads.reads[number];
        if (finish > read.last_finish) read.last_finish = finish;
        const size_t mate = entry.first_mate ? 0 : 1;
        read.seen[mate] = true;
        read.mate_ref[mate] = entry.mate_ref_id;
        read.mate_position[mate] = entry.mate_position;
        if (entry.first_base)
            add_mark(read, !entry.first_mate, first_slot, entry.first_base, links, sites);
    }
}

// Reads the chromosome again from the start of `source` up to the pair
// `pair_index`, and builds the reads of part `part` of `part_count` as they
// stand before that pair: every read of the part, or with `only`, just the
// reads of those names.
reads_in_flight read_again(const chromosome_collection& c, size_t part, size_t part_count,
                           size_t pair_index, const chromosome_sites& sites,
                           const collection_source& source, const read_filter* filter,
                           const std::vector<std::string>* only) {
    // Read without the index (whose warnings the first reading has given),
    // and without warning again about the order of the records.
    sample_file_ptr file = open_sample_file(source.bam_path);
    mark_unsorted_warned(*file);
    const auto stream = open_query_stream(std::move(file), source.queries, false);
    aligned_reads alignments;
    // The results of the queries before the chromosome's (those to skip give none).
    for (size_t q = 0; q < c.chromosome_query; ++q) {
        const scheduled_query& query = (*source.queries)[q];
        if (!query.skip) next_query_result(*stream, query.ref_id, query.site, alignments);
    }
    reads_in_flight rebuilt;
    rebuilt.keep_all = true;
    std::vector<recorded_alignment> recorded;
    for (size_t j = 0; j < pair_index; ++j) {
        const site_pair& pair = (*source.pairs)[j];
        if (!pair.queried) continue;
        next_query_result(*stream, pair.ref_id, pair.first, alignments);
        recorded_alignments(alignments, pair.first, pair.second, source.max_distance, filter,
                            nullptr, recorded);
        recorded.erase(std::remove_if(recorded.begin(), recorded.end(),
                                      [&](const recorded_alignment& entry) {
                                          if (read_part_of(entry.hash, part_count) != part)
                                              return true;
                                          return only && std::find(only->begin(), only->end(),
                                                                   entry.name) == only->end();
                                      }),
                       recorded.end());
        record_reads(rebuilt, recorded, sites.first_slot[j], 0, nullptr, sites);
    }
    return rebuilt;
}

}  // namespace

void set_read_parts(chromosome_collection& c, size_t count,
                    const std::array<size_t, 4>& pool_queries) {
    c.parts.assign(count, read_part());
    for (read_part& part : c.parts) part.pool_left = pool_queries;
}

size_t read_part_of(uint64_t hash, size_t count) {
    if (count == 1) return 0;
    // The hash mixed again, so that each part's names spread over the name
    // table's slots and the fingerprints' segments as all names do.
    const uint64_t mixed = (hash ^ (hash >> 31)) * 0xbf58476d1ce4e5b9ull;
    return static_cast<size_t>(((mixed >> 32) * count) >> 32);
}

void start_chromosome(chromosome_collection& c, const chromosome_sites& sites, size_t first_query) {
    for (read_part& part : c.parts) {
        clear_reads(part.reads);
        part.links = link_table();
    }
    c.pileups.assign(sites.positions.size(), 0);
    c.chromosome_query = first_query;
    c.next_query = first_query;
}

namespace {

// The pair's tally over its first mates, the last alignment of each name
// among them.
tally first_mate_tally(const pair_take& take, const site_pair& pair, int32_t max_distance,
                       std::vector<uint32_t>& slots) {
    const std::vector<recorded_alignment>& recorded = take.recorded;
    size_t size = 16;
    while (size < 2 * recorded.size()) size *= 2;
    slots.assign(size, 0);  // 1 + the place in `recorded`; 0 free
    const size_t mask = size - 1;
    for (size_t k = 0; k < recorded.size(); ++k) {
        if (!recorded[k].first_mate) continue;
        const aligned_read& alignment = *recorded[k].alignment;
        const uint64_t hash = recorded[k].hash;
        size_t at = static_cast<size_t>(hash) & mask;
        while (slots[at] != 0) {
            const aligned_read& other = *recorded[slots[at] - 1].alignment;
            if (recorded[slots[at] - 1].hash == hash && other.name == alignment.name) break;
            at = (at + 1) & mask;
        }
        slots[at] = static_cast<uint32_t>(k + 1);
    }
    tally counts;
    for (const uint32_t slot : slots) {
        if (slot == 0) continue;
        const recorded_alignment& entry = recorded[slot - 1];
        const int32_t position = entry.alignment->position;
        const int32_t offset1 = wrap32(static_cast<int64_t>(pair.first) - position - 1);
        const int32_t offset2 = wrap32(static_cast<int64_t>(pair.second) - position - 1);
        if (!(offset1 < max_distance && offset2 < max_distance)) continue;
        const char c1 = entry.first_base;
        const char c2 = entry.second_base;
        if (!c1 || !c2 || c1 == 'N' || c2 == 'N' || !is_base(c2)) continue;
        ++counts[std::string{c1, c2}];
    }
    return counts;
}

}  // namespace

void fetch_pair(query_stream& stream, size_t pair_index, chromosome_collection& c,
                const collection_source& source, pair_take& take) {
    const site_pair& pair = (*source.pairs)[pair_index];
    take.queried = pair.queried;
    take.alignments.clear();
    take.recorded.clear();
    if (!pair.queried) return;
    next_query_result(stream, pair.ref_id, pair.first, take.alignments);
    take.finish = records_read_at_finish(stream, c.next_query++);
}

tally record_pair(size_t pair_index, const collection_source& source, const read_filter* filter,
                  read_counts* counts, std::vector<uint32_t>& slots, pair_take& take) {
    if (!take.queried) return placeholder_tally();
    const site_pair& pair = (*source.pairs)[pair_index];
    if (counts) ++counts->queries;
    const int64_t counted_before = counts ? counts->counted : 0;
    recorded_alignments(take.alignments, pair.first, pair.second, source.max_distance, filter,
                        counts, take.recorded);
    tally tallied = first_mate_tally(take, pair, source.max_distance, slots);
    if (tallied.empty()) tallied = placeholder_tally();
    if (counts) settle_counted(*counts, counted_before, tally_reads(tallied));
    return tallied;
}

void mark_pileups(chromosome_collection& c, size_t pair_index, const chromosome_sites& sites,
                  const pair_take& take) {
    const uint32_t first_slot = sites.first_slot[pair_index];
    const uint32_t second_slot = sites.second_slot[pair_index];
    for (const auto& entry : take.recorded) {
        c.pileups[first_slot] |= letter_bit(entry.first_base);
        c.pileups[second_slot] |= letter_bit(entry.second_base);
    }
}

void keep_only_recorded(pair_take& take) {
    size_t size = 0;
    for (const auto& entry : take.recorded) size += entry.name.size();
    take.names.clear();
    take.names.reserve(size);  // the views below stay where they point
    for (auto& entry : take.recorded) {
        const size_t at = take.names.size();
        take.names.append(entry.name);
        entry.name = std::string_view(take.names).substr(at, entry.name.size());
        entry.alignment = nullptr;
    }
    take.alignments.clear();
}

tally take_pair(query_stream& stream, size_t pair_index, const chromosome_sites& sites,
                chromosome_collection& c, const collection_source& source,
                read_accounting* accounting, pair_take& take) {
    fetch_pair(stream, pair_index, c, source, take);
    tally counts = record_pair(pair_index, source, accounting ? &accounting->filter : nullptr,
                               accounting ? &accounting->counts : nullptr, c.first_mate_slots,
                               take);
    mark_pileups(c, pair_index, sites, take);
    return counts;
}

void enter_pair(chromosome_collection& c, size_t part_number, size_t pair_index,
                const chromosome_sites& sites, const collection_source& source,
                const read_filter* filter, const pair_take& take) {
    if (!take.queried) return;
    const site_pair& pair = (*source.pairs)[pair_index];
    read_part& part = c.parts[part_number];
    reads_in_flight& reads = part.reads;
    part.pool_finish[pair.pool % 4] = take.finish;
    --part.pool_left[pair.pool % 4];
    const size_t part_count = c.parts.size();
    std::vector<recorded_alignment>& recorded = part.entering;
    recorded.clear();
    for (const auto& entry : take.recorded)
        if (read_part_of(entry.hash, part_count) == part_number) recorded.push_back(entry);
    // Names not in flight whose fingerprints say they may have left (in
    // three passes, so that the table lookups of the query's names overlap).
    std::vector<std::string> suspects;
    for (const auto& entry : recorded) {
        prefetch_read(reads, entry.hash);
        prefetch_has_left(reads, entry.hash, true);
    }
    for (auto& entry : recorded) {
        entry.number = find_read(reads, entry.name, entry.hash);
        if (!reads.keep_all && entry.number == UINT32_MAX)
            prefetch_has_left(reads, entry.hash, false);
    }
    for (auto& entry : recorded)
        if (!reads.keep_all && entry.number == UINT32_MAX && has_left(reads, entry.hash))
            suspects.emplace_back(entry.name);
    // Only a name that an earlier query of the chromosome recorded has come
    // back (the others merely share a fingerprint). Then every read of the
    // part is built again as it stands, and from then on none of them leaves.
    if (!suspects.empty() &&
        read_again(c, part_number, part_count, pair_index, sites, source, filter, &suspects)
                .live > 0) {
        reads = read_again(c, part_number, part_count, pair_index, sites, source, filter, nullptr);
        for (auto& entry : recorded) entry.number = UINT32_MAX;  // numbered anew
    }
    record_reads(reads, recorded, sites.first_slot[pair_index], take.finish, &part.links, sites);
}

void let_reads_go(read_part& part, const chromosome_sites& sites, size_t next_pair,
                  int32_t ref_id, int32_t max_distance) {
    reads_in_flight& reads = part.reads;
    if (reads.keep_all) return;
    // No later result holds a record read at or before this count.
    uint64_t passed = UINT64_MAX;
    for (size_t pool = 0; pool < 4; ++pool)
        if (part.pool_left[pool] > 0 && part.pool_finish[pool] < passed)
            passed = part.pool_finish[pool];
    const int64_t least_first = sites.least_first_from[next_pair];
    for (uint32_t number = 0; number < reads.reads.size(); ++number) {
        const read_in_flight& read = reads.reads[number];
        if (!read.in_use) continue;
        if (read.last_finish > passed) continue;
        bool mates_done = true;
        for (size_t mate = 0; mate < 2 && mates_done; ++mate) {
            if (!read.seen[mate] || read.seen[1 - mate]) continue;
            // The other mate stands in a query only at a first site past its
            // start and closer to it than the limit.
            if (read.mate_ref[mate] == ref_id &&
                least_first < static_cast<int64_t>(read.mate_position[mate]) + max_distance)
                mates_done = false;
        }
        if (mates_done) let_read_go(reads, number);
    }
}

}  // namespace linkphase
