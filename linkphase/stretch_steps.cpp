#include "stretch_steps.h"

#include <algorithm>

namespace linkphase {

namespace {

size_t link_home(uint64_t key, size_t mask) {
    return static_cast<size_t>((key * 0x9e3779b97f4a7c15ull) >> 32) & mask;
}

void index_links(stretch_result& result) {
    size_t size = 16;
    while (size < 2 * result.links.size()) size *= 2;
    result.link_slots.assign(size, 0);
    const size_t mask = size - 1;
    for (size_t k = 0; k < result.links.size(); ++k) {
        size_t at = link_home(result.links[k].key, mask);
        while (result.link_slots[at] != 0) at = (at + 1) & mask;
        result.link_slots[at] = static_cast<uint32_t>(k + 1);
    }
}

// The place in `links` of the link with this key, or links.size().
size_t place_of_link(const stretch_result& result, uint64_t key) {
    const size_t mask = result.link_slots.size() - 1;
    for (size_t at = link_home(key, mask); result.link_slots[at] != 0; at = (at + 1) & mask) {
        const size_t place = result.link_slots[at] - 1;
        if (result.links[place].key == key) return place;
    }
    return result.links.size();
}

// The sample's final links of a stretch from what its parts handed over,
// the parts' counts added up by key (found by key when the sample is not
// the first, or when several parts hand some over), and their read pairs
// added to the sample's count.
void gather_links(std::vector<part_links>& parts, bool first_sample, read_accounting& accounting,
                  stretch_result& result) {
    result.links.swap(parts[0].links);
    accounting.counts.link_counted += parts[0].sum;
    if (parts.size() > 1 || !first_sample) index_links(result);
    for (size_t p = 1; p < parts.size(); ++p) {
        accounting.counts.link_counted += parts[p].sum;
        for (const ready_link& link : parts[p].links) {
            const size_t place = place_of_link(result, link.key);
            if (place < result.links.size()) {
                for (size_t k = 0; k < link.counts.size(); ++k)
                    result.links[place].counts[k] += link.counts[k];
                continue;
            }
            result.links.push_back(link);
            // At most half full, as index_links leaves it.
            if (2 * result.links.size() > result.link_slots.size()) {
                index_links(result);
                continue;
            }
            const size_t mask = result.link_slots.size() - 1;
            size_t at = link_home(link.key, mask);
            while (result.link_slots[at] != 0) at = (at + 1) & mask;
            result.link_slots[at] = static_cast<uint32_t>(result.links.size());
        }
    }
}

// Hands over the links of part `part` that became final once the stretch is in.
void hand_over_links(sample_work& work, const stretch_place& stretch, size_t part) {
    part_links& handed_over = ring_place(work.parts, stretch.number)[part];
    handed_over.links.clear();
    handed_over.sum = take_ready_links(work.collection.parts[part].links,
                                       static_cast<uint32_t>(stretch.end), &handed_over.links);
}

// Records the reads of the stretch's pairs [first, last) (counted from its
// beginning) into chunk `chunk`'s counts, and lets the results' reads go.
void record_pairs(sample_work& work, const stretch_place& stretch, size_t first, size_t last,
                  size_t chunk, const read_filter& filter) {
    read_counts& counts = ring_place(work.chunk_counts, stretch.number)[chunk];
    std::vector<tally>& tallies = ring_place(work.results, stretch.number).pair_tallies;
    for (size_t k = first; k < last; ++k) {
        pair_take& take = ring_place(work.takes, stretch.number)[k];
        tallies[k] = record_pair(stretch.begin + k, *stretch.source, &filter, &counts,
                                 work.chunk_slots[chunk], take);
        // The reads go here, where they were read; the later steps read
        // only what the pair records.
        keep_only_recorded(take);
    }
}

}  // namespace

const link_counts* counts_of_link(const stretch_result& result, uint64_t key) {
    const size_t place = place_of_link(result, key);
    return place < result.links.size() ? &result.links[place].counts : nullptr;
}

void start_stretches(sample_work& work, bool steps_apart, size_t chunks) {
    work.takes.resize(steps_apart ? 3 : 1);
    work.chunk_counts.assign(steps_apart ? 3 : 1, std::vector<read_counts>(std::max<size_t>(chunks, 1)));
    work.parts.assign(steps_apart ? 2 : 1, std::vector<part_links>(work.collection.parts.size()));
    work.results.resize(steps_apart ? 5 : 2);
    work.chunk_slots.resize(std::max<size_t>(chunks, 1));
}

void end_stretches(sample_work& work) {
    chromosome_collection& collection = work.collection;
    for (read_part& part : collection.parts) {
        clear_reads(part.reads);
        part.links = link_table();
        std::vector<recorded_alignment>().swap(part.entering);
    }
    collection.pileups = std::vector<uint8_t>();
    work.results.clear();
    work.takes.clear();
    work.parts.clear();
}

void fetch_stretch(sample_work& work, const stretch_place& stretch, const read_filter* recording,
                   const std::function<void(size_t pair)>& shown) {
    std::vector<pair_take>& takes = ring_place(work.takes, stretch.number);
    takes.resize(stretch.end - stretch.begin);
    ring_place(work.results, stretch.number).pair_tallies.resize(stretch.end - stretch.begin);
    for (size_t i = stretch.begin; i < stretch.end; ++i) {
        fetch_pair(*work.stream, i, work.collection, *stretch.source, takes[i - stretch.begin]);
        if (recording) record_pairs(work, stretch, i - stretch.begin, i - stretch.begin + 1, 0,
                                    *recording);
        if (shown) shown(i);
    }
}

void record_chunk(sample_work& work, const stretch_place& stretch, size_t chunk,
                  const read_filter& filter) {
    const size_t chunks = work.chunk_slots.size();
    const size_t size = stretch.end - stretch.begin;
    record_pairs(work, stretch, size * chunk / chunks, size * (chunk + 1) / chunks, chunk, filter);
}

void enter_stretch(sample_work& work, const stretch_place& stretch, size_t part,
                   const read_filter& filter, int32_t ref_id, int32_t max_distance) {
    const std::vector<pair_take>& takes = ring_place(work.takes, stretch.number);
    for (size_t i = stretch.begin; i < stretch.end; ++i) {
        enter_pair(work.collection, part, i, *stretch.sites, *stretch.source, &filter,
                   takes[i - stretch.begin]);
        // The first part marks the pileups too: no other step writes them,
        // and the stages read them only at sites of no later pair.
        if (part == 0) mark_pileups(work.collection, i, *stretch.sites, takes[i - stretch.begin]);
    }
    let_reads_go(work.collection.parts[part], *stretch.sites, stretch.end, ref_id, max_distance);
    hand_over_links(work, stretch, part);
}

void gather_stretch(sample_work& work, const stretch_place& stretch, bool first_sample,
                    read_accounting& accounting) {
    for (read_counts& counts : ring_place(work.chunk_counts, stretch.number)) {
        add_counts(accounting.counts, counts);
        counts = read_counts();
    }
    gather_links(ring_place(work.parts, stretch.number), first_sample, accounting,
                 ring_place(work.results, stretch.number));
}

void collect_stretch(sample_work& work, const stretch_place& stretch, bool first_sample,
                     read_accounting& accounting, int32_t ref_id, int32_t max_distance,
                     const std::function<void(size_t pair)>& shown) {
    std::vector<tally>& tallies = ring_place(work.results, stretch.number).pair_tallies;
    tallies.clear();
    std::vector<pair_take>& takes = ring_place(work.takes, stretch.number);
    takes.resize(1);
    for (size_t i = stretch.begin; i < stretch.end; ++i) {
        tallies.push_back(take_pair(*work.stream, i, *stretch.sites, work.collection,
                                    *stretch.source, &accounting, takes[0]));
        if (shown) shown(i);
        enter_pair(work.collection, 0, i, *stretch.sites, *stretch.source, &accounting.filter,
                   takes[0]);
        // The reads of the result are let go here, where they were used,
        // which keeps each pair's reads in the cache between the steps.
        takes[0].alignments.clear();
    }
    let_reads_go(work.collection.parts[0], *stretch.sites, stretch.end, ref_id, max_distance);
    hand_over_links(work, stretch, 0);
    gather_links(ring_place(work.parts, stretch.number), first_sample, accounting,
                 ring_place(work.results, stretch.number));
}

}  // namespace linkphase
