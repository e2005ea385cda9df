/*
 * Cuts a chromosome's pairs into stretches and turns what the samples collected for a stretch into
 * pair lines and link lines. For a pair, the samples' tallies are put side by side in sample order
 * and go to the pair stage together. Links are walked in the first sample's order and looked up by
 * key in the others, so `index_links` has to run on those results before `judge_links`. The
 * tallies, counts and letters in `stretch_stages` are working space, overwritten for the next pair
 * or link.
 */
#include "stretch_judging.h"

#include <cstdlib>

#include "chromosome_stages.h"

namespace linkphase {

// A stretch takes at least one pair, so the loop always advances; with no pairs the result is just
// {0}. The distance is measured from the stretch's first pair, not the previous one: first sites
// at 100, 40100 and 40101 give bounds 0, 2, 3.
std::vector<size_t> stretch_bounds(const std::vector<site_pair>& pairs) {
    std::vector<size_t> bounds{0};
    while (bounds.back() < pairs.size()) {
        const size_t begin = bounds.back();
        size_t end = begin + 1;
        while (end < pairs.size() && end - begin < stretch_pairs &&
               std::llabs(static_cast<int64_t>(pairs[end].first) - pairs[begin].first) <=
                   stretch_bases)
            ++end;
        bounds.push_back(end);
    }
    return bounds;
}

namespace {

size_t link_home(uint64_t key, size_t mask) {
    return static_cast<size_t>((key * 0x9e3779b97f4a7c15ull) >> 32) & mask;
}

// The link with this key among a sample's final links, or null.
const ready_link* link_of(const stretch_result& result, uint64_t key) {
    // The mask needs a filled `link_slots`, whose size is a power of two; `index_links` gives 16
    // slots even for no links. At least half stay 0, which ends the probe for an absent key.
    const size_t mask = result.link_slots.size() - 1;
    for (size_t at = link_home(key, mask); result.link_slots[at] != 0; at = (at + 1) & mask) {
        const ready_link& link = result.links.links[result.link_slots[at] - 1];
        if (link.key == key) return &link;
    }
    return nullptr;
}

}  // namespace

void index_links(stretch_result& result) {
    // Doubles until at most half the slots are taken: 8 links fit in 16 slots, 9 need 32.
    size_t size = 16;
    while (size < 2 * result.links.links.size()) size *= 2;
    result.link_slots.assign(size, 0);
    const size_t mask = size - 1;
    for (size_t k = 0; k < result.links.links.size(); ++k) {
        size_t at = link_home(result.links.links[k].key, mask);
        while (result.link_slots[at] != 0) at = (at + 1) & mask;
        result.link_slots[at] = static_cast<uint32_t>(k + 1);
    }
}

stretch_stages stages_for(size_t samples) {
    stretch_stages stages;
    // These pointers start out null, and their number is the sample count the judging functions go
    // by.
    stages.results.resize(samples);
    stages.pileups.resize(samples);
    return stages;
}

void add_stretch_stages(stretch_stages& stages, stretch_stages& more) {
    add_keyed_stage(stages.pair_lines, more.pair_lines);
    add_keyed_stage(stages.link_lines, more.link_lines);
}

void judge_stretch(stretch_stages& stages, const std::vector<site_pair>& pairs, size_t begin,
                   size_t end, const chromosome_sites& sites, const std::string& chromosome,
                   const run_start& run) {
    judge_pairs(stages, pairs, begin, begin, end, sites, run);
    judge_links(stages, sites, chromosome, 0, stages.results[0]->links.links.size());
}

void judge_pairs(stretch_stages& stages, const std::vector<site_pair>& pairs, size_t begin,
                 size_t first, size_t last, const chromosome_sites& sites, const run_start& run) {
    const std::vector<stretch_result*>& results = stages.results;
    const size_t n = results.size();
    stages.tallies.resize(n);
    for (size_t i = first; i < last; ++i) {
        // A key that comes again later takes the later pair's tallies.
        if (sites.superseded[i]) continue;
        // Tallies are counted from the stretch's beginning, not from `first`: with `begin` 1024,
        // pair 1500 has tally 476. Moving them out means a pair can be judged only once per
        // collected stretch.
        for (size_t s = 0; s < n; ++s)
            stages.tallies[s] = std::move(results[s]->pair_tallies[i - begin]);
        pair_stage_of_key(site_chromosome(run.sites, pairs[i].site_index), pairs[i].first,
                          pairs[i].second, stages.tallies, stages.pair_lines);
    }
}

void judge_links(stretch_stages& stages, const chromosome_sites& sites,
                 const std::string& chromosome, size_t first, size_t last) {
    const std::vector<stretch_result*>& results = stages.results;
    const size_t n = results.size();
    const std::vector<ready_link>& links = results[0]->links.links;
    stages.counts.resize(n);
    stages.full.resize(n);
    stages.first_letters.resize(n);
    stages.second_letters.resize(n);
    for (size_t k = first; k < last; ++k) {
        const ready_link& link = links[k];
        // Most links have a count of 1 or 2 in the first sample, which the
        // depth filter turns away whatever the other samples hold.
        if (!counts_a_read(results[0]->links, link)) continue;
        if (link.wide == no_wide_row && any_count_below_three(link.small)) {
            bool with_reads = true;
            // One sample without the link, or without a counted read for it, settles the answer;
            // with a single sample it stays true.
            for (size_t s = 1; s < n && with_reads; ++s) {
                const ready_link* found = link_of(*results[s], link.key);
                with_reads = found && counts_a_read(results[s]->links, *found);
            }
            count_turned_away(stages.link_lines, with_reads, turned_away::depth);
            continue;
        }
        stages.full[0] = counts_of(results[0]->links, link);
        stages.counts[0] = &stages.full[0];
        for (size_t s = 1; s < n; ++s) {
            const ready_link* found = link_of(*results[s], link.key);
            if (found) stages.full[s] = counts_of(results[s]->links, *found);
            // Null marks a sample without this link; its `full` entry may still hold an earlier
            // link's counts. The pointers hold because `full` isn't resized inside the loop.
            stages.counts[s] = found ? &stages.full[s] : nullptr;
        }
        const uint32_t first_slot = first_slot_of(link.key);
        const uint32_t second_slot = second_slot_of(link.key);
        for (size_t s = 0; s < n; ++s) {
            stages.first_letters[s] = (*stages.pileups[s])[first_slot];
            stages.second_letters[s] = (*stages.pileups[s])[second_slot];
        }
        link_stage_of_key(chromosome, sites.positions[first_slot], sites.positions[second_slot],
                          stages.counts, stages.first_letters, stages.second_letters,
                          stages.link_lines);
    }
}

}  // namespace linkphase
