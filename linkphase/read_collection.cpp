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
                         std::vector<recorded_alignment>& recorded,
                         std::vector<const aligned_read*>* sources) {
    read_counts spare;
    read_counts& c = counts ? *counts : spare;
    recorded.clear();
    recorded.reserve(alignments.size());
    if (sources) sources->clear();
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
        if (sources) sources->push_back(&alignment);
        // Filled in place: made on the stack and copied, its parts were
        // read back before they were stored.
        recorded_alignment& entry = recorded.emplace_back();
        entry.name = alignment.name;
        entry.hash = name_hash_of(alignment);
        entry.mate_ref_id = alignment.mate_ref_id;
        entry.mate_position = alignment.mate_position;
        entry.other_position = alignment.other_position;
        entry.mate_clipped = alignment.mate_clipped;
        entry.lists_others = alignment.lists_others;
        entry.no_bases = alignment.aligned_bases.empty();
        entry.first_mate = first_mate;
        const int32_t offset1 = wrap32(static_cast<int64_t>(first_site) - alignment.position - 1);
        const int32_t offset2 = wrap32(static_cast<int64_t>(second_site) - alignment.position - 1);
        entry.reaches_both = offset1 < max_distance && offset2 < max_distance;
        entry.first_base = base_at_site(alignment.aligned_bases, alignment.position, first_site);
        entry.second_base = base_at_site(alignment.aligned_bases, alignment.position, second_site);
    }
}

namespace {

// The read updates of one pair over its recorded alignments [begin, end)
// of the collection's part, in order; `with_links`, its links change too.
// With `numbers`, from `begin` on, the numbers of reads known to be in
// flight, which it completes with those of the reads it takes in.
void record_reads(chromosome_collection& c, const std::vector<recorded_alignment>& recorded,
                  size_t begin, size_t end, uint32_t* numbers, uint32_t first_slot,
                  uint64_t finish, bool with_links, const chromosome_sites& sites) {
    link_changes changes{&c.links, c.part, c.parts, &c.link_outboxes[c.stretch % 2]};
    link_changes* links = with_links ? &changes : nullptr;
    for (size_t k = begin; k < end; ++k) {
        const recorded_alignment& entry = recorded[k];
        // An alignment without bases changes no link; entered, it would only
        // keep its read longer, or bring back one that has left.
        if (entry.no_bases || !in_part(c, entry.hash)) continue;
        uint32_t number = numbers ? numbers[k - begin] : UINT32_MAX;
        // Not in flight before this query, or entered by an earlier alignment of it.
        if (number == UINT32_MAX) number = find_read(c.reads, entry.name, entry.hash);
        if (number == UINT32_MAX) number = add_read(c.reads, entry.name, entry.hash);
        if (numbers) numbers[k - begin] = number;
        read_in_flight& read = c.reads.reads[number];
        if (finish > read.last_finish) read.last_finish = finish;
        const size_t mate = entry.first_mate ? 0 : 1;
        read.seen[mate] = true;
        read.mate_ref[mate] = entry.mate_ref_id;
        read.mate_position[mate] = entry.mate_position;
        if (entry.other_position > read.other_position) read.other_position = entry.other_position;
        read.mate_clipped[mate] = read.mate_clipped[mate] || entry.mate_clipped;
        if (entry.lists_others) c.reads.others_listed = true;
        if (entry.first_base)
            add_mark(read, !entry.first_mate, first_slot, entry.first_base, links, sites);
    }
}

// A stream of the chromosome's queries from where its first run started,
// where the source knows it: the file is not read from its start, which
// for a chromosome far into a file of many took a reading of most of it.
// `stream` is null where the source does not know it or the index is not
// there; the share reads with the whole stream's header, so both are kept.
struct chromosome_reading {
    std::unique_ptr<query_stream> whole;
    std::unique_ptr<query_stream> stream;
};

chromosome_reading chromosome_stream(const chromosome_collection& c,
                                     const collection_source& source) {
    chromosome_reading reading;
    if (!source.chromosome_start || c.chromosome_query == 0) return reading;
    reading.whole = open_query_stream(open_sample_file(source.bam_path), source.queries, true);
    if (!reading.whole->index) return reading;
    share opened = open_share(*reading.whole, {c.chromosome_query, source.queries->size(), false},
                              source.chromosome_start);
    reading.stream = std::move(opened.stream);
    return reading;
}

// Reads the chromosome again from the start of `source` up to the pair
// `pair_index`, and builds the reads as they stand before that pair: every
// read, or with `only`, just the reads of those names.
reads_in_flight read_again(const chromosome_collection& c, size_t pair_index,
                           const chromosome_sites& sites, const collection_source& source,
                           const read_filter* filter, const std::vector<std::string>* only) {
    check_readable_again(source.bam_path);
    chromosome_reading reading = chromosome_stream(c, source);
    std::unique_ptr<query_stream>& stream = reading.stream;
    aligned_reads alignments;
    if (!stream) {
        // Read without the index (whose warnings the first reading has
        // given), and without warning again about the order of the records.
        sample_file_ptr file = open_sample_file(source.bam_path);
        mark_unsorted_warned(*file);
        stream = open_query_stream(std::move(file), source.queries, false);
        // The results of the queries before the chromosome's (those to skip give none).
        for (size_t q = 0; q < c.chromosome_query; ++q) {
            const scheduled_query& query = (*source.queries)[q];
            if (!query.skip) next_query_result(*stream, query.ref_id, query.site, alignments);
        }
    }
    chromosome_collection rebuilt;
    rebuilt.reads.next_admission = c.reads.next_admission;
    rebuilt.part = c.part;
    rebuilt.parts = c.parts;
    rebuilt.reads.keep_all = true;
    std::vector<recorded_alignment> recorded;
    for (size_t j = 0; j < pair_index; ++j) {
        const site_pair& pair = (*source.pairs)[j];
        if (!pair.queried) continue;
        next_query_result(*stream, pair.ref_id, pair.first, alignments);
        recorded_alignments(alignments, pair.first, pair.second, source.max_distance, filter,
                            nullptr, recorded);
        if (only)
            recorded.erase(std::remove_if(recorded.begin(), recorded.end(),
                                          [&](const recorded_alignment& entry) {
                                              return std::find(only->begin(), only->end(),
                                                               entry.name) == only->end();
                                          }),
                           recorded.end());
        record_reads(rebuilt, recorded, 0, recorded.size(), nullptr, sites.first_slot[j], 0, false,
                     sites);
    }
    return std::move(rebuilt.reads);
}

}  // namespace

void start_chromosome(chromosome_collection& c, const chromosome_sites& sites, size_t first_query) {
    clear_reads(c.reads);
    c.links = link_table();
    c.pileups.assign(sites.positions.size(), 0);
    c.chromosome_query = first_query;
    c.next_query = first_query;
}

namespace {

// The pair's tally over its first mates, the last alignment of each name
// among them: walked from the last alignment back, a name counts where it
// is first met. (Tallied afterwards over the table's places, the places'
// test for a name mispredicted at every other place.)
compact_tally first_mate_tally(const pair_take& take, std::vector<uint32_t>& slots) {
    const std::vector<recorded_alignment>& recorded = take.recorded;
    size_t size = 16;
    while (size < 2 * recorded.size()) size *= 2;
    slots.assign(size, 0);  // 1 + the place in `recorded`; 0 free
    const size_t mask = size - 1;
    compact_tally counts;
    for (size_t k = recorded.size(); k-- > 0;) {
        const recorded_alignment& entry = recorded[k];
        // An alignment without bases (a secondary one as aligners write
        // them) shows nothing at the pair: it neither counts nor takes the
        // place of an earlier alignment of its name, whose letters it would
        // hide.
        if (!entry.first_mate || entry.no_bases) continue;
        const uint64_t hash = entry.hash;
        size_t at = static_cast<size_t>(hash) & mask;
        bool met = false;
        while (slots[at] != 0) {
            const recorded_alignment& other = recorded[slots[at] - 1];
            if (other.hash == hash && other.name == entry.name) {
                met = true;
                break;
            }
            at = (at + 1) & mask;
        }
        if (met) continue;
        slots[at] = static_cast<uint32_t>(k + 1);
        if (!entry.reaches_both) continue;
        const char c1 = entry.first_base;
        const char c2 = entry.second_base;
        if (!c1 || !c2 || c1 == 'N' || c2 == 'N' || !is_base(c2)) continue;
        add_letter_pair(counts, letter_pair(c1, c2));
    }
    return counts;
}

}  // namespace

compact_tally take_query_result(query_stream& stream, size_t query, const site_pair& pair,
                                int32_t max_distance, read_accounting* accounting,
                                std::vector<uint32_t>& slots, pair_take& take) {
    take.queried = pair.queried;
    take.lists_others = false;
    take.first_letters = take.second_letters = 0;
    take.alignments.clear();
    take.recorded.clear();
    take.sources.clear();
    take.part_starts.clear();
    if (!pair.queried) return {};
    next_query_result(stream, pair.ref_id, pair.first, take.alignments);
    if (accounting) ++accounting->counts.queries;
    const int64_t counted_before = accounting ? accounting->counts.counted : 0;
    const read_filter* filter = accounting ? &accounting->filter : nullptr;
    take.finish = records_read_at_finish(stream, query);
    recorded_alignments(take.alignments, pair.first, pair.second, max_distance, filter,
                        accounting ? &accounting->counts : nullptr, take.recorded,
                        take.with_sources ? &take.sources : nullptr);
    for (const auto& entry : take.recorded) {
        if (entry.lists_others && !entry.no_bases) take.lists_others = true;
        take.first_letters |= letter_bit(entry.first_base);
        take.second_letters |= letter_bit(entry.second_base);
    }
    compact_tally counts = first_mate_tally(take, slots);
    settle_counted(accounting, counted_before, compact_tally_reads(counts));
    return counts;
}

void add_pileups(chromosome_collection& c, const chromosome_sites& sites, size_t pair_index,
                 const pair_take& take) {
    c.pileups[sites.first_slot[pair_index]] |= take.first_letters;
    c.pileups[sites.second_slot[pair_index]] |= take.second_letters;
}

namespace {

constexpr size_t name_block = 65536;

std::string_view copy_name(recorded_names& names, std::string_view name) {
    if (names.blocks.empty() || names.used + name.size() > name_block) {
        // Not zeroed (as make_unique would): every byte read is written first.
        names.blocks.emplace_back(new char[std::max(name_block, name.size())]);
        names.used = 0;
    }
    char* at = names.blocks.back().get() + names.used;
    std::copy(name.begin(), name.end(), at);
    names.used += name.size();
    return {at, name.size()};
}

}  // namespace

void keep_recorded_names(pair_take& take, recorded_names& names) {
    if (names.recent.empty()) names.recent.resize(recent_names);
    for (auto& entry : take.recorded) {
        auto& recent = names.recent[static_cast<size_t>(entry.hash) & (recent_names - 1)];
        if (recent.first != entry.hash || recent.second != entry.name)
            recent = {entry.hash, copy_name(names, entry.name)};
        entry.name = recent.second;
    }
    take.alignments.clear();
    take.sources.clear();
}

compact_tally take_pair(query_stream& stream, size_t pair_index, const chromosome_sites& sites,
                        chromosome_collection& c, const collection_source& source,
                        read_accounting* accounting, pair_take& take) {
    const site_pair& pair = (*source.pairs)[pair_index];
    const size_t query = c.next_query;
    if (pair.queried) ++c.next_query;
    compact_tally counts = take_query_result(stream, query, pair, source.max_distance,
                                             accounting, c.first_mate_slots, take);
    add_pileups(c, sites, pair_index, take);
    return counts;
}

void enter_pair(chromosome_collection& c, size_t pair_index, const chromosome_sites& sites,
                const collection_source& source, const read_filter* filter,
                const pair_take& take) {
    if (!take.queried) return;
    const site_pair& pair = (*source.pairs)[pair_index];
    c.pool_finish[pair.pool % 4] = take.finish;
    --c.pool_left[pair.pool % 4];
    const std::vector<recorded_alignment>& recorded = take.recorded;
    // The part's alignments: a take entered in parts has them grouped by
    // part (record_reads takes in only the part's names either way).
    size_t begin = 0;
    size_t end = recorded.size();
    if (!take.part_starts.empty()) {
        begin = take.part_starts[c.part];
        end = take.part_starts[c.part + 1];
    }
    std::vector<uint32_t>& numbers = c.numbers;  // from `begin` on
    numbers.assign(end - begin, UINT32_MAX);
    // The reads that an earlier pair entered and noted on the alignments;
    // then the others' names not in flight whose fingerprints say they may
    // have left (in three passes, so that the table lookups of the query's
    // names overlap).
    const bool noted = !take.sources.empty() && c.parts == 1;
    if (noted)
        for (size_t k = begin; k < end; ++k)
            numbers[k - begin] = noted_read(c.reads, take.sources[k]->taker_key,
                                            take.sources[k]->taker_number);
    std::vector<std::string> suspects;
    for (size_t k = begin; k < end; ++k) {
        if (numbers[k - begin] != UINT32_MAX) continue;
        prefetch_read(c.reads, recorded[k].hash);
        prefetch_has_left(c.reads, recorded[k].hash, true);
    }
    for (size_t k = begin; k < end; ++k) {
        const recorded_alignment& entry = recorded[k];
        if (numbers[k - begin] != UINT32_MAX) continue;
        numbers[k - begin] = find_read(c.reads, entry.name, entry.hash);
        if (!c.reads.keep_all && numbers[k - begin] == UINT32_MAX)
            prefetch_has_left(c.reads, entry.hash, false);
    }
    for (size_t k = begin; k < end; ++k) {
        const recorded_alignment& entry = recorded[k];
        if (!c.reads.keep_all && !entry.no_bases && numbers[k - begin] == UINT32_MAX &&
            has_left(c.reads, entry.hash))
            suspects.emplace_back(entry.name);
    }
    // Only a name that an earlier query of the chromosome recorded has come
    // back (the others merely share a fingerprint). Then every read is built
    // again as it stands, and from then on none leaves.
    if (!suspects.empty() &&
        read_again(c, pair_index, sites, source, filter, &suspects).live > 0) {
        c.reads = read_again(c, pair_index, sites, source, filter, nullptr);
        numbers.assign(end - begin, UINT32_MAX);  // numbered anew
    }
    record_reads(c, recorded, begin, end, numbers.data(), sites.first_slot[pair_index],
                 take.finish, true, sites);
    if (noted)
        for (size_t k = begin; k < end; ++k) {
            const uint32_t number = numbers[k - begin];
            if (number == UINT32_MAX) continue;
            take.sources[k]->taker_key = c.reads.reads[number].admission;
            take.sources[k]->taker_number = number;
        }
}

void group_by_part(pair_take& take, uint32_t parts) {
    std::vector<recorded_alignment>& recorded = take.recorded;
    std::vector<uint32_t>& starts = take.part_starts;
    // A counting sort that keeps no list beside: a name's part is worked
    // out again, and each part's start serves as its next place, then
    // moves back.
    starts.assign(parts + 1, 0);
    for (const recorded_alignment& entry : recorded) ++starts[name_part(entry.hash, parts) + 1];
    for (uint32_t q = 0; q < parts; ++q) starts[q + 1] += starts[q];
    std::vector<recorded_alignment> grouped(recorded.size());
    for (const recorded_alignment& entry : recorded) grouped[starts[name_part(entry.hash, parts)]++] = entry;
    for (uint32_t q = parts; q > 0; --q) starts[q] = starts[q - 1];
    starts[0] = 0;
    recorded.swap(grouped);
}

void let_reads_go(chromosome_collection& c, const chromosome_sites& sites, size_t next_pair,
                  int32_t ref_id, int32_t max_distance) {
    if (c.reads.keep_all) return;
    // No later result holds a record read at or before this count.
    uint64_t passed = UINT64_MAX;
    for (size_t pool = 0; pool < 4; ++pool)
        if (c.pool_left[pool] > 0 && c.pool_finish[pool] < passed) passed = c.pool_finish[pool];
    const int64_t least_first = sites.least_first_from[next_pair];
    for (uint32_t number = 0; number < c.reads.reads.size(); ++number) {
        const read_in_flight& read = c.reads.reads[number];
        if (!read.in_use) continue;
        if (read.last_finish > passed) continue;
        // An alignment stands in a query only at a first site past its start
        // and closer to it than the limit.
        if (read.other_position >= 0 &&
            least_first < static_cast<int64_t>(read.other_position) + max_distance)
            continue;
        bool mates_done = true;
        for (size_t mate = 0; mate < 2 && mates_done; ++mate) {
            if (!read.seen[mate] || read.seen[1 - mate]) continue;
            // A file that lists no other alignments has none to announce
            // (aligners that write supplementary ones list them): a clipped
            // mate need not keep its read there.
            if (read.mate_clipped[mate] && c.reads.others_listed) mates_done = false;
            if (read.mate_ref[mate] == ref_id &&
                least_first < static_cast<int64_t>(read.mate_position[mate]) + max_distance)
                mates_done = false;
        }
        if (mates_done) let_read_go(c.reads, number);
    }
}

}  // namespace linkphase
