/*
 * Checks the filters and text builders that work on one table of tallies per sample, then the path
 * that judges a key by itself. The table tests feed hand-made tallies through one step at a time
 * and compare the surviving keys or the exact text. The last two tests hold judge_tallies against
 * stage_texts_of over whole tables, and stages joined by add_keyed_stage against a single stage.
 * There accept_all stands in for the phase test, so the depth and balance limits alone decide
 * which keys are accepted.
 */
#include <gtest/gtest.h>

#include "test_builders.h"

#include "tally_stages.h"

using namespace phasing;

namespace {

// One table per sample, each holding `key` with the sample's tally (a sample
// given no tally lacks the key).

std::vector<std::string> keys_of(const keyed_tallies& table) {
    // Keeps the table's own iteration order, so a comparison with a vector checks order as well as
    // content.
    std::vector<std::string> keys;
    for (const auto& entry : table) keys.push_back(entry.first);
    return keys;
}

// A phase test that accepts every key.
phase_result accept_all(const sample_tables& balanced, const std::string&) {
    // One empty text per sample: the list is sized from the tables, so it fits whatever number of
    // samples a case has.
    phase_result result;
    result.accepted = true;
    result.differing_haplotypes.assign(balanced.size(), std::string());
    return result;
}

}  // namespace

TEST(depth_filter, every_count_of_every_sample_reaches_the_least_count) {
    // The limit is inclusive and holds for each count, not for a sample's sum: AG 2 beside AT 5
    // passes at 2 and fails at 3. A placeholder tally fails the key from either sample, while an
    // empty tally has no count that could fall short and so passes.
    const struct {
        std::vector<tally> tallies;
        int32_t least;
        bool passes;
    } cases[] = {
        {{{{"AG", 2}, {"AT", 5}}, {{"AG", 2}}}, 2, true},
        {{{{"AG", 2}, {"AT", 5}}, {{"AG", 1}, {"CG", 7}}}, 2, false},
        {{{{"AG", 1}}, {{"AG", 9}}}, 2, false},
        {{{{"AG", 2}, {"AT", 5}}, {{"AG", 3}}}, 3, false},
        {{{{"AG", 3}, {"AT", 5}}, {{"AG", 3}}}, 3, true},
        {{placeholder_tally(), {{"AG", 9}}}, 2, false},
        {{{{"AG", 9}}, placeholder_tally()}, 2, false},
        {{{{"AG", 9}}, {}}, 2, true},
        {{{}, {}}, 2, true},
    };
    for (const auto& c : cases) {
        const sample_tables deep = depth_filter(tables_for("k", c.tallies), c.least);
        ASSERT_EQ(deep.size(), c.tallies.size());
        // A key stays in every sample's table or leaves them all; the number of tables does not
        // change.
        for (size_t s = 0; s < deep.size(); ++s)
            EXPECT_EQ(deep[s].count("k"), c.passes ? 1u : 0u);
        if (c.passes) {
            // The filter passes a tally on whole, not just its least count. The key is looked up
            // only for passing cases, as at() throws on a missing one.
            EXPECT_EQ(deep[0].at("k"), c.tallies[0]);
        }
    }
}

TEST(depth_filter, keys_come_from_sample_0_only) {
    sample_tables input(2);
    input[0]["a"] = {{"AG", 4}};
    input[1]["a"] = {{"CG", 4}};
    // Its count of 4 would pass the limit of 2, so only its absence from sample 0 can keep it out.
    input[1]["only_in_1"] = {{"CG", 4}};
    const sample_tables deep = depth_filter(input, 2);
    EXPECT_EQ(keys_of(deep[0]), std::vector<std::string>{"a"});
    EXPECT_EQ(keys_of(deep[1]), std::vector<std::string>{"a"});
    // A sample lacking the key takes part with an empty tally, copied as such.
    sample_tables missing(2);
    missing[0]["b"] = {{"AG", 4}};
    const sample_tables deep_missing = depth_filter(missing, 2);
    EXPECT_EQ(deep_missing[1].at("b"), tally{});
}

TEST(balance_filter, least_over_largest_above_a_quarter) {
    // Least and largest are taken over all haplotypes of all samples together, and the ratio must
    // be strictly above 0.25. In the fourth case sample 0 alone would pass with 3/8, but the 2 in
    // sample 1 makes it 2/8. With three samples, 4/17 is about 0.24 and fails although 4/5 would
    // pass.
    const struct {
        std::vector<tally> tallies;
        bool passes;
    } cases[] = {
        {{{{"AG", 2}}, {{"AG", 8}}}, false},             // exactly 0.25
        {{{{"AG", 3}}, {{"AG", 8}}}, true},
        {{{{"AG", 3}, {"AT", 11}}, {{"CG", 4}}}, true},  // 3/11
        {{{{"AG", 8}, {"AT", 3}}, {{"CG", 2}}}, false},  // least found in a later sample
        {{{{"AG", 4}}, {{"AG", 5}}, {{"AG", 17}}}, false},
        {{{}, {}}, false},                                // no count: 0/0
    };
    for (const auto& c : cases) {
        const sample_tables balanced = balance_filter(tables_for("k", c.tallies));
        ASSERT_EQ(balanced.size(), c.tallies.size());
        EXPECT_EQ(balanced[0].count("k"), c.passes ? 1u : 0u);
        EXPECT_EQ(balanced.back().count("k"), c.passes ? 1u : 0u);
    }
}

TEST(output_line, columns_of_an_accepted_key) {
    // Sample 0's column comes from the tallies, not from its differing text: in the worked example
    // that text is AG, but sample 1 holds AG too, so AT is written. The key is written together
    // with sample 0's column, so when sample 0 has nothing that sample 1 lacks, the line starts
    // with a later sample's haplotype and carries no key. The last column may be empty, but its
    // tab stays.
    const struct {
        const char* name;
        std::vector<tally> tallies;
        std::vector<std::string> differing;
        const char* line;
    } cases[] = {
        {"worked example",
         {{{"AG", 5}, {"AT", 6}}, {{"AG", 4}, {"CG", 7}}},
         {"AG", "CG"},
         "chr1:100:200\tAT\tCG\n"},
        {"match between samples 0 and 1 of three",
         {{{"AC", 5}, {"GC", 5}}, {{"AC", 5}, {"GT", 5}}, {{"AC", 5}, {"GT", 5}}},
         {"GC", "GT", ""},
         "chr1:100:200\tGC\t\n"},
        {"sample 0 holds what sample 1 holds",
         {{{"AC", 5}, {"GC", 5}}, {{"AC", 5}, {"GC", 5}}, {{"AC", 5}, {"GT", 5}}},
         {"", "GC", "GT"},
         "GC\tGT\n"},
        {"last haplotype must be the differing one",
         {{{"AG", 5}}, {{"CG", 4}, {"TT", 4}}},
         {"AG", "TT"},
         "chr1:100:200\tAG\tTT\n"},
        {"last haplotype held by sample 0 is not written",
         {{{"AG", 5}, {"CG", 5}}, {{"CG", 4}, {"TT", 4}}},
         {"AG", "CG"},
         "chr1:100:200\tAG\t\n"},
        {"last sample's empty text",
         {{{"AG", 5}}, {{"CG", 4}}},
         {"AG", ""},
         "chr1:100:200\tAG\t\n"},
        {"one sample", {{{"AG", 5}}}, {""}, "\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(output_line(tables_for("chr1:100:200", c.tallies), "chr1:100:200", c.differing),
                  c.line)
            << c.name;
}

TEST(tally_listing, one_line_per_key_of_sample_0_in_byte_order) {
    sample_tables phased(2);
    phased[0]["chr1:100:200"] = {{"AG", 5}, {"AT", 6}};
    phased[1]["chr1:100:200"] = {{"AG", 4}, {"CG", 7}};
    // Sorts before chr1:100:200 although its position is larger: at the first byte that differs,
    // '0' comes before ':'.
    phased[0]["chr1:1000:1100"] = {{"CC", 12}};
    phased[1]["chr1:1000:1100"] = {{"CA", 3}};
    // Held by sample 1 alone, so it gets no line.
    phased[1]["chr1:5:6"] = {{"CA", 3}};
    EXPECT_EQ(tally_listing(phased),
              "chr1:1000:1100\tCC {12} \tCA {3} \t\n"
              "chr1:100:200\tAG {5} AT {6} \tAG {4} CG {7} \t\n");
    // Without keys the text is empty, with not even a line end.
    EXPECT_EQ(tally_listing(sample_tables(2)), "");
}

// A key judged on its own as soon as it is tallied counts and accepts what
// the stages over the tables do.
TEST(judge_tallies, agree_with_the_stages_over_the_tables) {
    // All cases run with a least count of 2. The balance ratios are 2/8 (rejected, not above a
    // quarter), 3/8, 3/11 (about 0.27) and again 2/8, where the least count comes from sample 1.
    const std::vector<std::vector<tally>> cases = {
        {{{"AG", 2}}, {{"AG", 8}}},               // exactly a quarter
        {{{"AG", 3}}, {{"AG", 8}}},               // passes
        {{{"AG", 3}}, {{"AG", 11}}},              // passes, just above a quarter
        {{{"AG", 8}, {"AT", 3}}, {{"CG", 2}}},    // balance fails in a later sample
        {{{"AG", 1}, {"AT", 30}}, {{"CG", 30}}},  // depth fails
        {{{"AG", 0}}, {{"AG", 5}}},               // a zero count fails depth
        {{}, {{"AG", 5}}},                        // sample 0 without reads
        {{}, {}},                                 // no count at all
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        stage_record expected;
        stage_texts_of(tables_for("k", cases[k]), 2, accept_all, &expected);
        keyed_stage stage;
        // A copy, so the case table stays as written whatever judging does to the tallies.
        std::vector<tally> tallies = cases[k];
        judge_tallies(stage, "k", tallies, 2, accept_all);
        const stage_counts& a = stage.record.counts;
        const stage_counts& b = expected.counts;
        // Compared as one vector, so a failure prints all six counts side by side.
        EXPECT_EQ(std::vector<int64_t>({a.formed, a.with_reads, a.depth_rejected,
                                        a.balance_rejected, a.phase_rejected, a.accepted}),
                  std::vector<int64_t>({b.formed, b.with_reads, b.depth_rejected,
                                        b.balance_rejected, b.phase_rejected, b.accepted}))
            << "case " << k;
        EXPECT_EQ(stage.accepted.size(), expected.accepted.size()) << "case " << k;
    }
}

// Keys judged into stages of their own and added in turn give what judging
// them all into one stage gives: the same lines in the same order, counts,
// accepted keys and phased tallies (a key judged again takes the later ones).
TEST(add_keyed_stage, gives_what_one_stage_judging_every_key_gives) {
    // The two k2 entries both pass, with 3/8 and 5/6, but carry different haplotypes, so the
    // phased tables show which one was kept.
    const std::vector<std::pair<std::string, std::vector<tally>>> keys = {
        {"k2", {{{"AG", 3}}, {{"AG", 8}}}},
        {"k1", {{{"AG", 1}, {"AT", 30}}, {{"CG", 30}}}},  // depth fails
        {"k3", {{{"AG", 8}, {"AT", 3}}, {{"CG", 2}}}},    // balance fails
        {"k0", {{{"AG", 4}}, {{"AG", 9}}}},
        {"k2", {{{"CT", 5}}, {{"CT", 6}}}},               // again, later tallies
        {"k4", {{}, {{"AG", 5}}}},
    };
    keyed_stage whole;
    for (auto key : keys) judge_tallies(whole, key.first, key.second, 2, accept_all);
    // Both ends are included: cut 0 leaves the first stage empty and cut 6 the second. Cuts 1 to 4
    // put the two k2 entries into different stages, so the later tallies must win while adding; at
    // the other cuts they meet within one stage.
    for (size_t cut = 0; cut <= keys.size(); ++cut) {
        keyed_stage first;
        keyed_stage second;
        for (size_t k = 0; k < keys.size(); ++k) {
            auto tallies = keys[k].second;
            judge_tallies(k < cut ? first : second, keys[k].first, tallies, 2, accept_all);
        }
        // The order matters: the second stage holds the keys judged later, so it has to be added
        // to the first.
        add_keyed_stage(first, second);
        // Adding empties the accepted lists of the stage it takes from.
        EXPECT_TRUE(second.accepted.empty() && second.record.accepted.empty());
        // Stops the test on a size mismatch, since the loop below indexes both lists by the same
        // k.
        ASSERT_EQ(first.accepted.size(), whole.accepted.size()) << "cut " << cut;
        for (size_t k = 0; k < whole.accepted.size(); ++k) {
            EXPECT_EQ(first.accepted[k].key, whole.accepted[k].key);
            EXPECT_EQ(first.accepted[k].line, whole.accepted[k].line);
            EXPECT_EQ(first.accepted[k].listing, whole.accepted[k].listing);
        }
        const stage_counts& a = first.record.counts;
        const stage_counts& b = whole.record.counts;
        EXPECT_EQ(std::vector<int64_t>({a.formed, a.with_reads, a.depth_rejected, a.balance_rejected,
                                        a.phase_rejected, a.accepted}),
                  std::vector<int64_t>({b.formed, b.with_reads, b.depth_rejected, b.balance_rejected,
                                        b.phase_rejected, b.accepted}))
            << "cut " << cut;
        ASSERT_EQ(first.record.accepted.size(), whole.record.accepted.size());
        for (size_t k = 0; k < whole.record.accepted.size(); ++k)
            EXPECT_EQ(first.record.accepted[k].first, whole.record.accepted[k].first);
        EXPECT_EQ(first.record.phased, whole.record.phased) << "cut " << cut;
    }
}
