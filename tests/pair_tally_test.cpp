/*
 * Checks get_haplotypes on hand-made first mates: which reads count, which letters each site lets
 * through, and when the placeholder comes back. A read needs only its position and aligned_bases
 * here, the two fields that the tally looks at.
 */
#include <gtest/gtest.h>

#include "test_builders.h"

#include "pair_tally.h"

using namespace phasing;
using namespace linkphase;

namespace {

// A first mate starting at 0-based `position` whose bases are `bases`.
paired_reads first_mate(int32_t position, const std::string& bases) {
    paired_reads read;
    read.position = position;
    read.aligned_bases = bases;
    return read;
}

}  // namespace

TEST(get_haplotypes, no_first_mates_gives_the_placeholder) {
    EXPECT_EQ(get_haplotypes({}, 100, 120, 100), placeholder_tally());
}

TEST(get_haplotypes, counts_each_two_letter_combination) {
    // Sites 100 and 120; reads start at 0-based 89, so the sites are at 10 and 30.
    const sample_reads reads{
        {"r1", first_mate(89, bases(50, {{10, 'C'}, {30, 'G'}}))},
        {"r2", first_mate(89, bases(50, {{10, 'C'}, {30, 'G'}}))},
        {"r3", first_mate(89, bases(50, {{30, 'T'}}))},
    };
    // r3 sets only offset 30, so its letter at site 100 is the A that fills the rest of the read;
    // r1 and r2 agree and add up to 2.
    EXPECT_EQ(get_haplotypes(reads, 100, 120, 100), (tally{{"AT", 1}, {"CG", 2}}));
}

TEST(get_haplotypes, window_ends_at_max_distance_after_the_read_start) {
    // second_site - position == max_distance: offset2 is max_distance - 1.
    const std::string long_read(200, 'A');
    // offset1 is 150 - 100 - 1 = 49 and offset2 is 99, both below 100, so the read counts.
    EXPECT_EQ(get_haplotypes({{"r", first_mate(100, long_read)}}, 150, 200, 100),
              (tally{{"AA", 1}}));
    // A start one base earlier makes offset2 200 - 99 - 1 = 100, no longer below the limit,
    // although the 200 bases still cover the site.
    EXPECT_EQ(get_haplotypes({{"r", first_mate(99, long_read)}}, 150, 200, 100),
              placeholder_tally());
}

TEST(get_haplotypes, first_site_is_held_only_to_the_n_test) {
    // The same letter fares differently by place: '-', 'a' and 'R' count as the first letter but
    // not as the second, while 'N' fails in both.
    const struct {
        char first;
        char second;
        tally expected;
    } cases[] = {
        {'-', 'A', {{"-A", 1}}},
        {'a', 'A', {{"aA", 1}}},
        {'R', 'C', {{"RC", 1}}},
        {'A', '-', placeholder_tally()},
        {'A', 'a', placeholder_tally()},
        {'N', 'A', placeholder_tally()},
        {'A', 'N', placeholder_tally()},
        {'A', 'R', placeholder_tally()},
    };
    for (const auto& c : cases) {
        const sample_reads reads{{"r", first_mate(89, bases(50, {{10, c.first}, {30, c.second}}))}};
        EXPECT_EQ(get_haplotypes(reads, 100, 120, 100), c.expected) << c.first << c.second;
    }
}

TEST(get_haplotypes, reads_without_both_sites_are_passed_over) {
    // Ends before the second site; starts after the first site.
    const sample_reads reads{
        {"short", first_mate(89, bases(20, {}))},
        {"late", first_mate(105, bases(50, {}))},
    };
    // "short" covers 1-based 90 to 109, so it has a letter at 100 but none at 120. "late" passes
    // the distance check with offset1 at 100 - 105 - 1 = -6 and falls out because it has no letter
    // at site 100.
    EXPECT_EQ(get_haplotypes(reads, 100, 120, 100), placeholder_tally());
    const sample_reads mixed{
        {"short", first_mate(89, bases(20, {}))},
        {"full", first_mate(89, bases(50, {{30, 'C'}}))},
    };
    // A read that is passed over does not spoil the tally of the others, and no placeholder is
    // mixed in.
    EXPECT_EQ(get_haplotypes(mixed, 100, 120, 100), (tally{{"AC", 1}}));
}

TEST(get_haplotypes, falling_second_site_reads_backwards_in_the_read) {
    // The pair 120/100: the first letter is the one at 120.
    const sample_reads reads{{"r", first_mate(89, bases(50, {{10, 'C'}, {30, 'G'}}))}};
    // Here offset1 is 30 and offset2 is 10. The letters follow the order of the arguments, not of
    // the positions, hence GC and not CG.
    EXPECT_EQ(get_haplotypes(reads, 120, 100, 100), (tally{{"GC", 1}}));
}
