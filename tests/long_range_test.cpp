/*
 * Feeds hand-made records through the map overload of get_long_range and checks the links that
 * come back. Where whole maps are compared, an extra link fails a test just as a missing one does.
 * The cases cover how keys are formed and ordered, which letters may link, and what happens when a
 * mate or a reference name is missing.
 */
#include <gtest/gtest.h>

#include "long_range.h"

using namespace phasing;
using namespace linkphase;

namespace {

// Sites are text, as in the record's own maps, so they sort by bytes and not by number.
paired_reads record(int32_t ref_id, std::map<std::string, std::string> site_bases,
                    std::map<std::string, std::string> mate_site_bases) {
    paired_reads read;
    read.ref_id = ref_id;
    read.site_bases = std::move(site_bases);
    read.mate_site_bases = std::move(mate_site_bases);
    return read;
}

// Only ids 0 and 1 have names; the id 7 used further down finds none.
const ref_name_map names{{0, "chr1"}, {1, "chr2"}};

}  // namespace

TEST(get_long_range, each_first_mate_site_with_each_second_mate_site) {
    const sample_reads reads{{"r", record(0, {{"100", "A"}, {"200", "C"}}, {{"300", "G"}})}};
    EXPECT_EQ(get_long_range(reads, names),
              (keyed_tallies{{"chr1:100:300", {{"AG", 1}}}, {"chr1:200:300", {{"CG", 1}}}}));
}

// A site seen by both mates still links, with itself: the key holds 500 twice and the first mate's
// letter leads.
TEST(get_long_range, both_mates_at_one_site) {
    const sample_reads reads{{"r", record(1, {{"500", "T"}}, {{"500", "C"}})}};
    EXPECT_EQ(get_long_range(reads, names), (keyed_tallies{{"chr2:500:500", {{"TC", 1}}}}));
}

// Sites are not sorted by position, so the same two sites give two separate keys, 100:300 with AG
// and 300:100 with GA.
TEST(get_long_range, first_site_of_the_key_is_the_first_mates) {
    const sample_reads reads{
        {"low", record(0, {{"100", "A"}}, {{"300", "G"}})},
        {"high", record(0, {{"300", "G"}}, {{"100", "A"}})},
    };
    EXPECT_EQ(get_long_range(reads, names),
              (keyed_tallies{{"chr1:100:300", {{"AG", 1}}}, {"chr1:300:100", {{"GA", 1}}}}));
}

TEST(get_long_range, read_pairs_add_up_under_one_key) {
    const sample_reads reads{
        {"a", record(0, {{"100", "A"}}, {{"300", "G"}})},
        {"b", record(0, {{"100", "A"}}, {{"300", "G"}})},
        {"c", record(0, {{"100", "C"}}, {{"300", "G"}})},
    };
    EXPECT_EQ(get_long_range(reads, names),
              (keyed_tallies{{"chr1:100:300", {{"AG", 2}, {"CG", 1}}}}));
}

TEST(get_long_range, only_the_four_upper_case_letters_link) {
    // A first-mate site that fails drops all its links; a second-mate site
    // that fails drops only its own.
    for (const char* bad : {"N", "-", "a"}) {
        // Of the four combinations only 200 with 300 has a usable letter on both sides.
        const sample_reads reads{
            {"r", record(0, {{"100", bad}, {"200", "C"}}, {{"300", "G"}, {"400", bad}})}};
        EXPECT_EQ(get_long_range(reads, names), (keyed_tallies{{"chr1:200:300", {{"CG", 1}}}}))
            << bad;
    }
}

TEST(get_long_range, pairs_without_both_mates_give_nothing) {
    const sample_reads reads{
        {"first_only", record(0, {{"100", "A"}}, {})},
        {"second_only", record(0, {}, {{"300", "G"}})},
        {"unusable_mate", record(0, {{"100", "A"}}, {{"300", "N"}})},
    };
    // The map itself must be empty: a refused link may not leave its key behind with an empty
    // tally.
    EXPECT_TRUE(get_long_range(reads, names).empty());
    EXPECT_TRUE(get_long_range(sample_reads{}, names).empty());
}

// The link is kept, not dropped, and its key then begins with the colon.
TEST(get_long_range, unknown_reference_gives_an_empty_chromosome_name) {
    const sample_reads reads{{"r", record(7, {{"100", "A"}}, {{"300", "G"}})}};
    EXPECT_EQ(get_long_range(reads, names), (keyed_tallies{{":100:300", {{"AG", 1}}}}));
}

TEST(get_long_range, keys_order_by_bytes) {
    const sample_reads reads{{"r", record(0, {{"100", "A"}, {"1000", "C"}}, {{"200", "G"}})}};
    const keyed_tallies links = get_long_range(reads, names);
    ASSERT_EQ(links.size(), 2u);
    // The keys part at the fourth digit of 1000, where '0' sorts before ':', so 1000 comes ahead
    // of 100.
    EXPECT_EQ(links.begin()->first, "chr1:1000:200");
}
