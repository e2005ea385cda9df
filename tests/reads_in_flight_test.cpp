// The compact tables of the streamed collection against plain maps, the
// packed link test against the stages over tables, and a read that leaves
// and comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "characters.h"
#include "chromosome_stages.h"
#include "left_names.h"
#include "link_table.h"
#include "phase_test.h"
#include "program_run.h"
#include "read_collection.h"
#include "reads_in_flight.h"
#include "sam_text.h"

using namespace phasing;
using namespace linkphase;

// Also the numbers noted on alignments with the reads' admissions: trusted
// while that read is in flight, never once it has gone, though its number
// is given to another read, nor after the reads are cleared.
TEST(reads_in_flight, find_add_and_let_go_like_a_map) {
    std::mt19937 random(3);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    reads_in_flight reads;
    std::map<std::string, uint32_t> live;
    std::set<std::string> gone;
    std::map<std::string, std::pair<uint64_t, uint32_t>> noted;  // of the live reads
    std::vector<std::pair<uint64_t, uint32_t>> stale;             // of reads gone
    const auto check_noted = [&] {
        for (const auto& [name, note] : noted)
            ASSERT_EQ(noted_read(reads, note.first, note.second), live.at(name)) << name;
        for (const auto& note : stale) ASSERT_EQ(noted_read(reads, note.first, note.second), UINT32_MAX);
    };
    for (int step = 0; step < 60000; ++step) {
        const std::string name = "read_" + std::to_string(pick(0, 3000));
        const uint64_t hash = name_hash(name);
        const uint32_t found = find_read(reads, name, hash);
        const auto expected = live.find(name);
        ASSERT_EQ(found == UINT32_MAX, expected == live.end()) << name;
        if (expected != live.end()) {
            ASSERT_EQ(found, expected->second);
            EXPECT_EQ(reads.reads[found].name, name);
            if (pick(0, 2) == 0) {
                let_read_go(reads, found);
                live.erase(expected);
                gone.insert(name);
                stale.push_back(noted.at(name));
                noted.erase(name);
            }
        } else {
            EXPECT_EQ(has_left(reads, hash), gone.count(name) == 1) << name;
            const uint32_t number = add_read(reads, name, hash);
            live[name] = number;
            noted[name] = {reads.reads[number].admission, number};
        }
        if (step % 6000 == 0) check_noted();
    }
    EXPECT_EQ(reads.live, live.size());
    check_noted();
    // Cleared, and filled again from number 0 on.
    for (const auto& [name, note] : noted) stale.push_back(note);
    noted.clear();
    live.clear();
    clear_reads(reads);
    for (int k = 0; k < 200; ++k) {
        const std::string name = "again_" + std::to_string(k);
        const uint32_t number = add_read(reads, name, name_hash(name));
        live[name] = number;
        noted[name] = {reads.reads[number].admission, number};
    }
    check_noted();
}

// A read's marks and links against a map of the latest letter per mate and
// site, with the marks coming in the order of their slots (as pairs enter
// them, a slot seen again only at its end) or, for some reads, out of it.
TEST(reads_in_flight, marks_keep_the_latest_letter_per_site_in_any_order) {
    std::mt19937 random(11);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    chromosome_sites sites;
    sites.last_use.assign(64, 0);
    const char letters[] = {'A', 'C', 'G', 'T', 'N', '-'};
    for (int trial = 0; trial < 400; ++trial) {
        const bool in_order = trial % 2 == 0;
        SCOPED_TRACE(testing::Message() << "trial " << trial << (in_order ? " in order" : " out of order"));
        link_table table;
        link_changes changes{&table, 0, 1, nullptr};
        read_in_flight read;
        std::map<std::pair<bool, uint32_t>, char> latest;
        uint32_t slot = 0;
        for (int k = 0; k < 24; ++k) {
            if (in_order) slot += static_cast<uint32_t>(pick(0, 1));
            else slot = static_cast<uint32_t>(pick(0, 12));
            const bool second_mate = pick(0, 1) == 1;
            const char base = letters[pick(0, 5)];
            add_mark(read, second_mate, slot, base, &changes, sites);
            latest[{second_mate, slot}] = base;
        }
        std::map<uint64_t, link_counts> wanted;
        for (const auto& [first, first_base] : latest) {
            if (first.first || base_code(first_base) < 0) continue;
            for (const auto& [second, second_base] : latest) {
                if (!second.first || base_code(second_base) < 0) continue;
                wanted[link_key(first.second, second.second)]
                      [static_cast<size_t>(base_code(first_base) * 4 + base_code(second_base))] += 1;
            }
        }
        ready_links taken;
        take_ready_links(table, UINT32_MAX, &taken);
        std::map<uint64_t, link_counts> got;
        for (const auto& link : taken.links)
            if (counts_a_read(taken, link)) got[link.key] = counts_of(taken, link);
        ASSERT_EQ(got, wanted);
    }
}

// Random counting against a map, with keys spread over many links (small
// counts) and over a few (counts far past a byte, and some taken below zero
// by the letter changes of a read), so that links move to full width while
// others stay small and the rows of full width are used again. The links
// taken in every round, added to one list, keep their counts.
TEST(link_table, counts_and_takes_like_a_map) {
    const struct {
        uint32_t slots;      // keys from slots 0..slots
        int changes;         // count changes per round
        int down_percent;    // share of changes that take one away
    } cases[] = {{400, 3000, 0}, {400, 3000, 30}, {1, 6000, 0}, {1, 6000, 50}, {2, 6000, 45}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "slots " << c.slots << " changes " << c.changes);
        std::mt19937 random(5);
        auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
        link_table table;
        std::map<uint64_t, std::pair<uint32_t, link_counts>> expected;
        size_t most_wide = 0;
        int32_t lowest = 0, highest = 0;
        ready_links all;
        std::vector<std::pair<uint64_t, link_counts>> all_taken;
        for (uint32_t round = 1; round <= 40; ++round) {
            for (int k = 0; k < c.changes; ++k) {
                const int high = static_cast<int>(c.slots);
                const uint64_t key = link_key(static_cast<uint32_t>(pick(0, high)), static_cast<uint32_t>(pick(0, high)));
                const uint32_t ready = round + static_cast<uint32_t>(pick(0, 5));
                auto& entry = expected.emplace(key, std::make_pair(ready, link_counts{})).first->second;
                const size_t letters = static_cast<size_t>(pick(0, 15));
                const int delta = pick(1, 100) <= c.down_percent ? -1 : 1;
                add_to_link(table, link_at(table, key, ready), letters, delta);
                entry.second[letters] += delta;
            }
            ready_links taken;
            const int64_t sum = take_ready_links(table, round, &taken);
            std::map<uint64_t, link_counts> got;
            for (const auto& link : taken.links) {
                got[link.key] = counts_of(taken, link);
                all_taken.emplace_back(link.key, got[link.key]);
            }
            append_ready_links(all, taken);
            std::map<uint64_t, link_counts> wanted;
            int64_t wanted_sum = 0;
            for (auto it = expected.begin(); it != expected.end();)
                if (it->second.first < round) {
                    wanted[it->first] = it->second.second;
                    for (const int32_t count : it->second.second) {
                        wanted_sum += count;
                        lowest = std::min(lowest, count);
                        highest = std::max(highest, count);
                    }
                    it = expected.erase(it);
                } else {
                    ++it;
                }
            ASSERT_EQ(got, wanted) << "round " << round;
            EXPECT_EQ(sum, wanted_sum) << "round " << round;
            // The links left in the table, read off its places.
            std::map<uint64_t, link_counts> left;
            for (const link_entry& place : table.places) {
                if (place.state == link_free) continue;
                link_counts& counts = left[place.key];
                if (place.state >= link_wide) {
                    counts = table.wide[place.state - link_wide];
                } else {
                    for (size_t k = 0; k < counts.size(); ++k) counts[k] = place.small[k];
                }
            }
            ASSERT_EQ(left.size(), expected.size()) << "round " << round;
            for (const auto& entry : expected) {
                const auto found = left.find(entry.first);
                ASSERT_NE(found, left.end());
                EXPECT_EQ(found->second, entry.second.second);
            }
            most_wide = std::max(most_wide, table.wide.size());
            // Rows of full width are only held by links still in the table.
            EXPECT_LE(table.wide.size() - table.free_wide.size(), expected.size());
        }
        if (c.slots < 10) {
            EXPECT_TRUE(c.down_percent > 0 ? lowest < 0 : highest > 255);
            EXPECT_GT(most_wide, 0u);
            EXPECT_LE(most_wide, 36u);
            EXPECT_GT(all.wide.size(), 1u);
        }
        ASSERT_EQ(all.links.size(), all_taken.size());
        for (size_t k = 0; k < all_taken.size(); ++k) {
            EXPECT_EQ(all.links[k].key, all_taken[k].first) << k;
            EXPECT_EQ(counts_of(all, all.links[k]), all_taken[k].second) << k;
        }
    }
}

// A name given to every read links each site with every other: the links
// between all of 300 slots (about 67,000) still lie close to their homes on
// average, as in a table whose places are spread at random, so that
// finding one stays a few steps. Homes by the slots alone crowd them into
// a stretch of the table far smaller than their number.
TEST(link_table, links_of_far_apart_slots_stay_near_their_homes) {
    link_table table;
    for (uint32_t first = 0; first < 300; ++first)
        for (uint32_t second = 0; second < 300; second += first % 2 ? 2 : 1)
            add_to_link(table, link_at(table, link_key(first, second), 1), 0, 1);
    const size_t mask = table.places.size() - 1;
    double total = 0;
    for (size_t at = 0; at < table.places.size(); ++at) {
        const link_entry& place = table.places[at];
        if (place.state != link_free) total += static_cast<double>((at - home_of(place.key, mask)) & mask);
    }
    EXPECT_GT(table.count, 65000u);
    EXPECT_LT(total / static_cast<double>(table.count), 4.0);
}

// Every value at every place, beside counts of 0 and of 3 and more: a link
// with a count of 1 or 2 is turned away by depth without its tables.
TEST(link_table, counts_below_three_are_found_in_any_byte) {
    for (const uint8_t other : {0, 3, 4, 127, 128, 129, 130, 255})
        for (size_t place = 0; place < 16; ++place)
            for (int value = 0; value < 256; ++value) {
                std::array<uint8_t, 16> small;
                small.fill(other);
                small[place] = static_cast<uint8_t>(value);
                const bool expected = value == 1 || value == 2;
                ASSERT_EQ(any_count_below_three(small), expected)
                    << "value " << value << " at " << place << " among " << int{other};
                ready_links list;
                ready_link link;
                link.small = small;
                ASSERT_EQ(counts_a_read(list, link), other != 0 || value != 0);
            }
}

// The packed test must pass exactly the links that the stages over tables
// accept, or links would be lost.
TEST(link_passes, agrees_with_the_stages_over_tables) {
    std::mt19937 random(9);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    size_t passed = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        const size_t n = static_cast<size_t>(pick(1, 4));
        std::vector<link_counts> storage(n);
        std::vector<const link_counts*> counts(n);
        std::vector<uint8_t> first_letters(n);
        std::vector<uint8_t> second_letters(n);
        // Few letter pairs with counts mostly near the depth limit, the same
        // pairs often shared between samples.
        const int base = pick(0, 15);
        for (size_t s = 0; s < n; ++s) {
            for (int k = pick(s == 0 ? 1 : 0, 3); k > 0; --k) {
                const int letters = pick(0, 2) == 0 ? pick(0, 15) : (base + pick(0, 1) * (pick(0, 1) ? 1 : 4)) % 16;
                storage[s][static_cast<size_t>(letters)] = pick(2, 9);
            }
            counts[s] = s > 0 && pick(0, 5) == 0 ? nullptr : &storage[s];
            first_letters[s] = static_cast<uint8_t>(pick(0, 15));
            second_letters[s] = static_cast<uint8_t>(pick(0, 15));
        }
        bool any = false;
        for (const int32_t count : storage[0]) any = any || count > 0;
        if (!any) continue;
        keyed_stage stage;
        link_stage_of_key("chr1", 100, 300, counts, first_letters, second_letters, stage);
        const std::vector<accepted_key>& accepted = stage.accepted;
        // The stages alone, without the packed test in front.
        static const char letters[] = "ACGT";
        sample_tables tables(n);
        std::vector<site_pileup_map> pileups(n);
        for (size_t s = 0; s < n; ++s) {
            tally haplotypes;
            if (counts[s])
                for (size_t i = 0; i < 16; ++i)
                    if ((*counts[s])[i] > 0) haplotypes[std::string{letters[i / 4], letters[i % 4]}] = (*counts[s])[i];
            if (!haplotypes.empty()) tables[s]["chr1:100:300"] = haplotypes;
            for (int l = 0; l < 4; ++l) {
                if (first_letters[s] & (1 << l)) pileups[s]["chr1:100"] += letters[l];
                if (second_letters[s] & (1 << l)) pileups[s]["chr1:300"] += letters[l];
            }
        }
        const stage_texts texts = stage_texts_of(tables, 3, [&](const sample_tables& b, const std::string& key) {
            return link_phase_test(b, key, pileups);
        });
        const bool expected = !texts.lines.empty();
        ASSERT_EQ(!link_turned_away(counts, first_letters, second_letters), expected) << "trial " << trial;
        ASSERT_EQ(accepted.size(), expected ? 1u : 0u);
        if (expected) {
            EXPECT_EQ(accepted[0].line, texts.lines);
            EXPECT_EQ(accepted[0].listing, texts.listing);
            ++passed;
        }
    }
    EXPECT_GT(passed, 50u);
}

namespace {

// One sample's collection of a chromosome over a small BAM file, the reads
// let go after every pair; `planted` names are entered among those that
// left before the first pair.
struct small_collection {
    chromosome_collection collection;
    std::map<std::pair<int32_t, int32_t>, int32_t> links;  // by sites: the count of A-A

    small_collection(const std::string& bam, const std::vector<int>& firsts,
                     const std::vector<std::string>& planted = {}) {
        std::vector<site_pair> pairs;
        for (const int first : firsts) {
            site_pair pair;
            pair.first = first;
            pair.second = first + 100;
            pair.pool = static_cast<uint8_t>(pairs.size() % 4);
            pair.queried = true;
            pairs.push_back(pair);
        }
        auto queries = std::make_shared<std::vector<scheduled_query>>();
        for (const auto& pair : pairs) queries->push_back({pair.pool, 0, pair.first});
        const chromosome_sites sites = chromosome_sites_of(pairs);
        const auto stream = open_query_stream(open_sample_file(bam), queries, false);
        for (const auto& query : *queries) ++collection.pool_left[query.pool];
        start_chromosome(collection, sites, 0);
        for (const auto& name : planted) add_left_name(collection.reads.gone, name_hash(name));
        collection_source source{bam, queries, &pairs, 500, std::nullopt};
        pair_take take;
        for (size_t i = 0; i < pairs.size(); ++i) {
            take_pair(*stream, i, sites, collection, source, nullptr, take);
            enter_pair(collection, i, sites, source, nullptr, take);
            let_reads_go(collection, sites, i + 1, 0, 500);
        }
        ready_links taken;
        take_ready_links(collection.links, static_cast<uint32_t>(pairs.size()), &taken);
        for (const auto& link : taken.links)
            links[{sites.positions[first_slot_of(link.key)],
                   sites.positions[second_slot_of(link.key)]}] = counts_of(taken, link)[0];
    }
};

std::string chr1_record(const std::string& name, int flag, int position, const std::string& mate_ref,
                        int mate_position) {
    return name + "\t" + std::to_string(flag) + "\tchr1\t" + std::to_string(position) +
           "\t60\t100M\t" + mate_ref + "\t" + std::to_string(mate_position) + "\t0\t" +
           std::string(100, 'A') + "\t*\n";
}

}  // namespace

TEST(left_names, fingerprints_keep_the_top_54_bits_of_the_hash) {
    const uint64_t hash = 0x9e3779b97f4a7c15ull;
    const struct {
        uint64_t other;
        bool shared;
    } cases[] = {
        {hash, true},
        {hash ^ 1, true},                  // the low 10 bits are not kept
        {hash ^ (1ull << 9), true},
        {hash ^ (1ull << 10), false},      // the lowest bit kept, in the extra beside the entry
        {hash ^ (1ull << 17), false},      // the highest bit of the extra
        {hash ^ (1ull << 18), false},      // the lowest bit of an entry
        {hash ^ (1ull << 49), false},      // the highest bit of an entry
        {hash ^ (1ull << 50), false},      // the lowest bit of the part
        {hash ^ (1ull << 58), false},      // the lowest bit of the segment
        {hash ^ (1ull << 63), false},
    };
    // Waiting, and merged in.
    for (const bool merge : {false, true}) {
        left_names names;
        EXPECT_FALSE(may_have_left(names, hash));
        add_left_name(names, hash);
        add_left_name(names, hash);
        if (merge) {
            merge_left_names(names);
            EXPECT_EQ(names.count, 1u);
            EXPECT_TRUE(names.waiting.empty());
        }
        for (const auto& k : cases)
            EXPECT_EQ(may_have_left(names, k.other), k.shared) << std::hex << k.other << " " << merge;
    }
}

TEST(left_names, agree_with_a_set_of_fingerprints) {
    // Hashes of any bits, and hashes of few distinct top bits, so that some
    // parts grow long and take many merges; hashes whose entries are all the
    // same, told apart by their extras alone; hashes with three bits among
    // the entries' fixed, as the names of one of eight parts of a sample's
    // reads have, so that the searches start far from their values; and a
    // long run merged only when the waiting names are a sixteenth of the
    // rest, whose waiting table grows several times between merges.
    const struct {
        uint64_t mask;
        int steps;
        int merge_every;  // 0: never asked for
    } runs[] = {{~0ull, 40000, 5000},
                {0xc00003ffffffffffull, 40000, 5000},
                {0xfffc00000003ffffull, 40000, 3000},
                {~(7ull << 45), 200000, 20000},
                {~0ull, 400000, 0}};
    for (const auto& run : runs) {
        const uint64_t mask = run.mask;
        std::mt19937_64 random(11);
        left_names names;
        std::set<uint64_t> kept;
        for (int step = 0; step < run.steps; ++step) {
            const uint64_t hash = (random() & mask) | (step % 7 == 0 ? 0 : 1);
            if (step % 3 == 0) {
                ASSERT_EQ(may_have_left(names, hash), kept.count(hash >> 10) == 1) << step;
            } else {
                add_left_name(names, hash);
                kept.insert(hash >> 10);
            }
            if (run.merge_every > 0 && step % run.merge_every == 0) merge_left_names(names);
        }
        if (run.merge_every == 0) {
            EXPECT_GT(names.waiting_slots.size(), 8192u);
        }
        merge_left_names(names);
        // A fingerprint added again after it was merged in is held twice.
        EXPECT_GE(names.count, kept.size());
        EXPECT_LT(names.count, kept.size() + kept.size() / 100);
        for (const uint64_t fingerprint : kept) ASSERT_TRUE(may_have_left(names, fingerprint << 10));
        for (const auto& segment : names.segments) {
            ASSERT_EQ(segment.starts[256], segment.entries.size());
            ASSERT_EQ(segment.extras.size(), segment.entries.size());
            std::vector<uint64_t> keys;
            for (size_t k = 0; k < segment.entries.size(); ++k)
                keys.push_back((uint64_t{segment.entries[k]} << 8) | segment.extras[k]);
            for (size_t part = 0; part < 256; ++part) {
                ASSERT_LE(segment.starts[part], segment.starts[part + 1]);
                EXPECT_TRUE(std::is_sorted(keys.begin() + segment.starts[part],
                                           keys.begin() + segment.starts[part + 1]));
            }
        }
    }
}

// A name that only shares its fingerprint with one that left is looked for
// by reading the chromosome again, is not found there, and changes nothing:
// reads go on leaving, and the links are those of a run without it.
TEST(pair_collection, a_shared_fingerprint_alone_reads_again_and_changes_nothing) {
    scratch_dir dir;
    make_bam(dir.file("s.bam"), sam_header({"chr1", "chr2"}) +
                                    chr1_record("q", 0x1 | 0x40, 952, "=", 1951) +
                                    chr1_record("p", 0x1 | 0x40, 1352, "=", 1551) +
                                    chr1_record("p", 0x1 | 0x80, 1551, "=", 1352) +
                                    chr1_record("q", 0x1 | 0x80, 1951, "=", 952));
    const std::vector<int> firsts{1000, 1200, 1400, 1600, 1800, 2000};
    const small_collection plain(dir.file("s.bam"), firsts);
    // "p" and "q" come new, each as if it might have left before.
    const small_collection planted(dir.file("s.bam"), firsts, {"p", "q"});
    EXPECT_FALSE(planted.collection.reads.keep_all);
    EXPECT_EQ(planted.links, plain.links);
    EXPECT_EQ(plain.links, (std::map<std::pair<int32_t, int32_t>, int32_t>{{{1000, 2000}, 1},
                                                                            {{1400, 1600}, 1}}));
    // Both reads left once done.
    EXPECT_EQ(planted.collection.reads.live, 0u);
}

// A first mate whose mate fields point to another chromosome leaves as soon
// as its query is behind; its second mate then brings the name back, and the
// chromosome is read again so that the pair still links.
TEST(pair_collection, a_read_that_comes_back_is_recovered) {
    scratch_dir dir;
    make_bam(dir.file("s.bam"), sam_header({"chr1", "chr2"}) +
                                    chr1_record("r", 0x1 | 0x40, 951, "chr2", 5000) +
                                    chr1_record("q", 0x1 | 0x40, 952, "=", 1901) +
                                    chr1_record("q", 0x1 | 0x80, 1901, "=", 952) +
                                    chr1_record("r", 0x1 | 0x80, 1951, "=", 951));
    const small_collection c(dir.file("s.bam"), {1000, 1200, 1400, 1600, 1800, 2000});
    // The read that came back was recovered, and from then on none leaves
    // (so none can come back a second time).
    EXPECT_TRUE(c.collection.reads.keep_all);
    // r links its first mate's site 1000 to its second mate's 2000 only if
    // its first mate's mark came back with it (q's second mate ends pool 1's
    // query at 1200 and is used up there).
    EXPECT_EQ(c.links, (std::map<std::pair<int32_t, int32_t>, int32_t>{{{1000, 2000}, 1}}));
}

// A first mate whose MC tag clips its mate by 30 bases, the mate never
// seen: the read stays to the chromosome's end once a record taken in has
// shown an SA tag (its mate may have another alignment further on), and
// leaves as any read does in a file that lists none.
TEST(pair_collection, a_clipped_mate_keeps_its_read_where_sa_tags_are_listed) {
    set_up_reading({"", true, true});
    const auto tagged = [](std::string record, const std::string& tags) {
        record.insert(record.size() - 1, tags);
        return record;
    };
    const std::string q_second = chr1_record("q", 0x1 | 0x80, 1901, "=", 952);
    const std::string r_first = tagged(chr1_record("r", 0x1 | 0x40, 951, "=", 1300), "\tMC:Z:30S70M");
    const std::vector<int> firsts{1000, 1200, 1400, 1600, 1800, 2000};
    const struct {
        const char* what;
        std::string q_first;
        size_t live;
    } cases[] = {
        {"no SA tag", chr1_record("q", 0x1 | 0x40, 952, "=", 1901), 0},
        {"an SA tag of another read",
         tagged(chr1_record("q", 0x1 | 0x40, 952, "=", 1901), "\tSA:Z:chr2,100,+,50M50S,60,0;"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        make_bam(dir.file("s.bam"), sam_header({"chr1", "chr2"}) + r_first + c.q_first + q_second);
        const small_collection collected(dir.file("s.bam"), firsts);
        EXPECT_FALSE(collected.collection.reads.keep_all);
        EXPECT_EQ(collected.collection.reads.live, c.live);
    }
    set_up_reading({});
}
