/*
 * Checks how get_haplotypes turns a map of read records into a tally of the texts those reads show
 * over a block's sites. The tests build each record with `read`, then pass the records with a site
 * list, a distance limit and a sample number. The list goes in by reference and sample 0 may
 * shorten it, so tests look at the list after the call as well as at the tally. They also keep two
 * outcomes without counts apart: the placeholder tally and an empty one.
 */
#include <gtest/gtest.h>

#include "test_builders.h"

#include "block_tally.h"

using namespace phasing;

using blockphase::get_haplotypes;
using blockphase::paired_reads;
using blockphase::read_record_map;

namespace {

// A record whose aligned bases start at 0-based `position`, so that 1-based
// site p shows bases[p - position - 1].
paired_reads read(int32_t position, const std::string& bases) {
    paired_reads record;
    record.position = position;
    record.aligned_bases = bases;
    return record;
}

}  // namespace

// In the first case r1 has C at index 10, A at 20 and G at 30, which reads CAG over the three
// sites. An N, a dash and a lower-case a each rule a read out. A read of 30 bases ends at index
// 29, one short of site 120, and a read from 100 would need index -1 for site 100. Sample 1 and a
// limit of 100 keep shortening and distance out of these results.
TEST(block_tally, counts_reads_that_show_a_base_at_every_site) {
    // Sites 100, 110, 120; reads from 0-based 89, so site p is index p - 90.
    const struct {
        const char* name;
        read_record_map records;
        tally expected;
    } cases[] = {
        {"equal texts count together",
         {{"r1", read(89, bases(40, {{10, 'C'}, {30, 'G'}}))},
          {"r2", read(89, bases(40, {{10, 'C'}, {30, 'G'}}))},
          {"r3", read(89, bases(40, {{10, 'T'}}))}},
         {{"CAG", 2}, {"TAA", 1}}},
        {"a read with another character at one site is not counted; those after it are",
         {{"r1", read(89, bases(40, {{20, 'N'}}))},
          {"r2", read(89, bases(40))},
          {"r3", read(89, bases(40, {{30, 'a'}}))},
          {"r4", read(89, bases(40, {{10, '-'}}))},
          {"r5", read(89, bases(40, {{10, 'G'}}))}},
         {{"AAA", 1}, {"GAA", 1}}},
        {"a site outside the aligned bases is no character",
         {{"short", read(89, bases(30))},
          {"starts after the first site", read(100, bases(40))},
          {"empty", read(89, "")},
          {"covers", read(95, bases(40))}},
         {{"AAA", 1}}},
    };
    for (const auto& c : cases) {
        // Built anew for each case, because the call takes the list by reference and could change
        // it.
        std::vector<int32_t> positions{100, 110, 120};
        EXPECT_EQ(get_haplotypes(c.records, positions, 100, 1), c.expected) << c.name;
        EXPECT_EQ(positions, (std::vector<int32_t>{100, 110, 120})) << c.name;
    }
}

// The reversed lists put the farther site first, which shows that the first offset is tested as
// well as the last. From 89, site 140 has offset 140 - 89 - 1 = 50, which is not below 50; from 90
// it has 49 and passes.
TEST(block_tally, first_and_last_offsets_must_lie_below_max_distance) {
    // Offsets are site - position - 1; the aligned bases reach far past every
    // site, so only the limit of 50 decides. Sample 1, so nothing is shortened.
    const struct {
        std::vector<int32_t> positions;
        int32_t position;
        tally expected;
    } cases[] = {
        {{100, 140}, 90, {{"AA", 1}}},           // offsets 9 and 49
        {{100, 140}, 89, placeholder_tally()},   // last offset 50
        {{140, 100}, 90, {{"AA", 1}}},           // offsets 49 and 9
        {{140, 100}, 89, placeholder_tally()},   // first offset 50
        {{100, 120, 140}, 90, {{"AAA", 1}}},
        {{100, 120, 140}, 89, {}},               // last offset 50, more than two sites
    };
    for (const auto& c : cases) {
        const read_record_map records{{"r", read(c.position, bases(300))}};
        std::vector<int32_t> positions = c.positions;
        EXPECT_EQ(get_haplotypes(records, positions, 50, 1), c.expected)
            << c.positions.size() << " sites from " << c.positions.front() << ", read at "
            << c.position;
    }
}

// In the first case the reads hold 31 and 35 bases, so neither reaches index 40 for site 130, and
// dropping that site leaves index 30, which both have. Shortening stops at two sites even if
// nothing counts there. An empty record map returns before any shortening, which is why its list
// keeps all four sites.
TEST(block_tally, sample_0_shortens_the_block_until_something_is_countable) {
    // Sites 100, 110, 120, 130; reads from 0-based 89 (site p at index p - 90).
    const struct {
        const char* name;
        read_record_map records;
        int32_t sample;
        tally expected;
        std::vector<int32_t> positions_after;
    } cases[] = {
        {"sample 0: nothing over four sites, something over three",
         {{"r1", read(89, bases(31, {{20, 'C'}}))}, {"r2", read(89, bases(35))}},
         0, {{"ACA", 1}, {"AAA", 1}}, {100, 110, 120}},
        {"sample 0: nothing even over two sites leaves the first two",
         {{"r1", read(89, bases(5))}}, 0, placeholder_tally(), {100, 110}},
        {"sample 0: the full block when it counts",
         {{"r1", read(89, bases(41))}}, 0, {{"AAAA", 1}}, {100, 110, 120, 130}},
        {"a later sample over more than two sites: an empty tally, the list unchanged",
         {{"r1", read(89, bases(31))}}, 1, {}, {100, 110, 120, 130}},
        {"no record at all: the placeholder, the list unchanged",
         {}, 0, placeholder_tally(), {100, 110, 120, 130}},
    };
    for (const auto& c : cases) {
        std::vector<int32_t> positions{100, 110, 120, 130};
        EXPECT_EQ(get_haplotypes(c.records, positions, 100, c.sample), c.expected) << c.name;
        EXPECT_EQ(positions, c.positions_after) << c.name;
    }
}

// The countable read shows A at index 10 and G at index 20, so it gives AG over both sites and G
// over site 110 alone. Samples 0 and 1 must agree here, since a list this short is not shortened
// further.
TEST(block_tally, blocks_of_one_or_two_sites_without_a_countable_read_give_the_placeholder) {
    const read_record_map none_countable{{"r1", read(89, bases(5))}};
    const read_record_map countable{{"r1", read(89, bases(30, {{20, 'G'}}))}};
    for (int32_t sample : {0, 1}) {
        std::vector<int32_t> two{100, 110};
        EXPECT_EQ(get_haplotypes(none_countable, two, 100, sample), placeholder_tally());
        EXPECT_EQ(get_haplotypes(countable, two, 100, sample), (tally{{"AG", 1}}));
        std::vector<int32_t> one{110};
        EXPECT_EQ(get_haplotypes(none_countable, one, 100, sample), placeholder_tally());
        EXPECT_EQ(get_haplotypes(countable, one, 100, sample), (tally{{"G", 1}}));
        // Each list has been through two calls by now, so these checks cover the failing and the
        // counting call together.
        EXPECT_EQ(two, (std::vector<int32_t>{100, 110}));
        EXPECT_EQ(one, (std::vector<int32_t>{110}));
    }
}
