/*
 * Keeps a sample's reads in compact arrays and converts them to and from records held as maps.
 * read_number gives each name a number through a hash table, and that number indexes the per-read
 * arrays and marks the entries of the sightings log. get_long_range groups the log by read,
 * replays each read's marks into a link table for its reference, and writes the counts out as
 * tallies keyed by chromosome and two sites. The order of the log matters throughout, since a
 * later base at the same site and mate replaces an earlier one.
 */
#include "chromosome_reads.h"

#include <functional>
#include <map>
#include <unordered_map>

#include "aligned_bases.h"
#include "long_range.h"
#include "reads_in_flight.h"

namespace linkphase {

namespace {

// The mask works as a remainder only because the table size is a power of two: 1024 at first, then
// doubled. The table must not be empty here.
size_t slot_of(const chromosome_reads& reads, uint64_t hash) {
    return static_cast<size_t>(hash) & (reads.slots.size() - 1);
}

// Enters all reads again from their stored hashes. No names are compared, because each read is
// already known to be distinct.
void grow_slots(chromosome_reads& reads) {
    std::vector<std::pair<uint32_t, uint32_t>> slots(
        reads.slots.empty() ? 1024 : reads.slots.size() * 2, {0, 0});
    reads.slots.swap(slots);
    for (uint32_t read = 0; read < reads.name_hash.size(); ++read) {
        const uint64_t hash = reads.name_hash[read];
        size_t slot = slot_of(reads, hash);
        while (reads.slots[slot].first != 0) slot = (slot + 1) & (reads.slots.size() - 1);
        reads.slots[slot] = {read + 1, static_cast<uint32_t>(hash)};
    }
}

}  // namespace

// Probes slot by slot from the hash's place until it meets the name or a free slot; a free slot
// proves the name is new.
uint32_t read_number(chromosome_reads& reads, std::string_view name) {
    // The leading 0 lets read r span name_start[r] to name_start[r + 1], with no special case for
    // the first read.
    if (reads.name_start.empty()) reads.name_start.push_back(0);
    // Keeps the table at most half full, so a probe always ends at a free slot. With 512 reads in
    // 1024 slots, 513 * 2 = 1026 exceeds 1024 and the table doubles. This has to come before the
    // search, as growing moves the slots.
    if ((reads.name_hash.size() + 1) * 2 > reads.slots.size()) grow_slots(reads);
    const uint64_t hash = std::hash<std::string_view>()(name);
    size_t slot = slot_of(reads, hash);
    while (reads.slots[slot].first != 0) {
        const uint32_t read = reads.slots[slot].first - 1;
        // Equal low hash halves do not prove equal names, so the text decides.
        if (reads.slots[slot].second == static_cast<uint32_t>(hash) &&
            read_name(reads, read) == name)
            return read;
        slot = (slot + 1) & (reads.slots.size() - 1);
    }
    const uint32_t read = static_cast<uint32_t>(reads.name_hash.size());
    reads.slots[slot] = {read + 1, static_cast<uint32_t>(hash)};
    reads.name_hash.push_back(hash);
    reads.name_text.append(name);
    reads.name_start.push_back(static_cast<uint32_t>(reads.name_text.size()));
    // The per-read arrays must grow together with name_hash, since one read number indexes them
    // all.
    const paired_reads defaults;
    reads.ref_id.push_back(defaults.ref_id);
    reads.position.push_back(defaults.position);
    reads.mate_position.push_back(defaults.mate_position);
    return read;
}

size_t read_count(const chromosome_reads& reads) { return reads.name_hash.size(); }

// The view points into name_text, so it may dangle once read_number has entered another name.
std::string_view read_name(const chromosome_reads& reads, uint32_t read) {
    return std::string_view(reads.name_text)
        .substr(reads.name_start[read], reads.name_start[read + 1] - reads.name_start[read]);
}

sample_reads paired_reads_of(const chromosome_reads& reads) {
    sample_reads records;
    // Gives every read a record, even one that has no sighting.
    for (uint32_t read = 0; read < read_count(reads); ++read) {
        paired_reads& record = records[std::string(read_name(reads, read))];
        record.ref_id = reads.ref_id[read];
        record.position = reads.position[read];
        record.mate_position = reads.mate_position[read];
    }
    for (const auto& sighting : reads.sightings) {
        paired_reads& record = records[std::string(read_name(reads, sighting.read))];
        auto& bases = sighting.second_mate ? record.mate_site_bases : record.site_bases;
        bases[std::to_string(sighting.site)] = std::string(1, sighting.base);
    }
    return records;
}

// Counts the links between sites from the complete log, using the same mark and link functions as
// the streamed collection.
keyed_tallies get_long_range(const chromosome_reads& reads, const ref_name_map& ref_names) {
    // Each read's sightings, in the order they were made.
    const size_t count = read_count(reads);
    // A stable counting sort. Reads with 2, 0 and 1 sightings give start = 0, 2, 2, 3, so read r
    // owns the range from start[r] up to start[r + 1]. `next` is a copy that moves on as entries
    // are placed, while `start` keeps the bounds for the loop below.
    std::vector<uint32_t> start(count + 1, 0);
    for (const auto& sighting : reads.sightings) ++start[sighting.read + 1];
    for (size_t read = 0; read < count; ++read) start[read + 1] += start[read];
    std::vector<const base_sighting*> by_read(reads.sightings.size());
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    for (const auto& sighting : reads.sightings) by_read[next[sighting.read]++] = &sighting;

    // Each site once, as the streamed collection numbers them.
    chromosome_sites sites;
    // Maps a site to its index in sites.positions. The local name hides the function slot_of
    // above.
    std::unordered_map<int32_t, uint32_t> slot_of;
    for (const auto& sighting : reads.sightings)
        if (slot_of.emplace(sighting.site, static_cast<uint32_t>(sites.positions.size())).second)
            sites.positions.push_back(sighting.site);
    sites.last_use.assign(sites.positions.size(), 0);

    // The links of each reference, as the collection counts them: the marks
    // of a read, one per site and mate, the latest counting.
    std::map<int32_t, link_table> tables;
    for (uint32_t read = 0; read < count; ++read) {
        // Skipped before the lookup in `tables`, which would otherwise create an empty table for
        // the read's reference.
        if (start[read] == start[read + 1]) continue;
        link_changes links{&tables[reads.ref_id[read]]};
        // Fresh for each read, so that bases of different reads are never linked.
        read_in_flight marks;
        for (uint32_t k = start[read]; k < start[read + 1]; ++k) {
            const base_sighting& sighting = *by_read[k];
            add_mark(marks, sighting.second_mate, slot_of.at(sighting.site), sighting.base, &links,
                     sites);
        }
    }

    static const char letters[] = "ACGT";
    keyed_tallies links;
    for (auto& table : tables) {
        const auto name = ref_names.find(table.first);
        // A reference without a name gives an empty chromosome, and its keys then begin with a
        // colon.
        const std::string chromosome = name == ref_names.end() ? std::string() : name->second;
        ready_links entries;
        take_ready_links(table.second, 1, &entries);
        for (const auto& entry : entries.links) {
            const link_counts counts = counts_of(entries, entry);
            tally haplotypes;
            // The index packs two bases, the first as i / 4 and the second as i % 4: 6 gives C and
            // G.
            for (size_t i = 0; i < 16; ++i)
                if (counts[i] > 0) haplotypes[std::string{letters[i / 4], letters[i % 4]}] = counts[i];
            if (haplotypes.empty()) continue;
            // Turns slots back into positions, giving keys such as chr1:100:150.
            links[chromosome + ":" + std::to_string(sites.positions[first_slot_of(entry.key)]) + ":" +
                  std::to_string(sites.positions[second_slot_of(entry.key)])] = std::move(haplotypes);
        }
    }
    return links;
}

// Logs a read's first-mate bases before those of its second mate. The maps do not hold the order
// in which the bases were first seen, so the log cannot restore it.
chromosome_reads chromosome_reads_of(const sample_reads& records) {
    chromosome_reads reads;
    for (const auto& entry : records) {
        const uint32_t read = read_number(reads, entry.first);
        reads.ref_id[read] = entry.second.ref_id;
        reads.position[read] = entry.second.position;
        reads.mate_position[read] = entry.second.mate_position;
        for (const auto* bases : {&entry.second.site_bases, &entry.second.mate_site_bases})
            for (const auto& site_base : *bases) {
                // Only one-letter texts of decimal sites stand in records.
                if (site_base.second.size() != 1) continue;
                base_sighting sighting;
                sighting.read = read;
                // std::stoi throws if the key does not start with a number or the number does not
                // fit an int.
                sighting.site = std::stoi(site_base.first);
                sighting.base = site_base.second[0];
                // Comparing addresses tells which of the two maps the loop is in.
                sighting.second_mate = bases == &entry.second.mate_site_bases;
                reads.sightings.push_back(sighting);
            }
    }
    return reads;
}

}  // namespace linkphase
