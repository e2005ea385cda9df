/*
 * Checks how a link that differs between neighbouring samples is accepted, from the single
 * comparison up to the stages that filter a chromosome's tables and write the result. Tallies come
 * one table per sample, in sample order, each from key to haplotype counts; pileups come in the
 * same order. The pair test looks at haplotypes alone, while the link test also asks the pileups
 * whether the differing letter is private. The last test sends random tallies through the compact
 * route and the table route and demands the same counters and texts from both.
 */
#include <gtest/gtest.h>

#include <random>

#include "test_builders.h"

#include "chromosome_stages.h"
#include "phase_test.h"
#include "program_run.h"
#include "whole_chromosome_collection.h"

using namespace phasing;
using namespace linkphase;

namespace {


// In a haplotype under this key the first letter belongs to chr1:100 and the second to chr1:300,
// which is where the pileups are looked up.
const std::string key = "chr1:100:300";

}  // namespace

TEST(pair_phase_test, neighbouring_samples_with_a_one_letter_difference) {
    // Neighbours of unequal size end the scan with a refusal: in "sizes differ before a match"
    // samples 1 and 2 hold the haplotypes of the accepted worked example, but samples 0 and 1 have
    // one and two haplotypes and are met first. A match ends it too, or the three haplotypes of
    // sample 2 in the "never compared" case would cause a refusal. In "last b that matches is
    // kept", CG is one letter away from both AG and CT, and the later CT is reported.
    const struct {
        const char* name;
        std::vector<tally> tallies;
        bool accepted;
        // One entry per sample, in sample order; samples outside the matching neighbours stay
        // empty, and a refusal leaves every entry empty.
        std::vector<std::string> differing;
    } cases[] = {
        {"worked example", {{{"AG", 5}, {"AT", 6}}, {{"AG", 4}, {"CG", 7}}}, true, {"AG", "CG"}},
        {"second letter differs", {{{"AG", 5}}, {{"AT", 5}}}, true, {"AG", "AT"}},
        {"same haplotypes", {{{"AG", 5}, {"CG", 6}}, {{"AG", 4}, {"CG", 7}}}, false, {"", ""}},
        {"both letters differ", {{{"AG", 5}}, {{"CT", 5}}}, false, {"", ""}},
        {"sizes differ", {{{"AG", 5}}, {{"AG", 4}, {"CG", 7}}}, false, {"", ""}},
        {"last b that matches is kept",
         {{{"AG", 5}, {"CT", 5}}, {{"CG", 5}, {"TT", 5}}}, true, {"CT", "CG"}},
        {"match at samples 0 and 1, sample 2 never compared",
         {{{"AG", 5}}, {{"CG", 5}}, {{"AA", 5}, {"CC", 5}, {"GG", 5}}}, true, {"AG", "CG", ""}},
        {"sizes differ before a match",
         {{{"AG", 5}}, {{"AG", 5}, {"AT", 5}}, {{"AG", 5}, {"CG", 5}}}, false, {"", "", ""}},
        {"match only between samples 1 and 2",
         {{{"AG", 5}}, {{"AG", 5}}, {{"CG", 5}}}, true, {"", "AG", "CG"}},
        {"one sample", {{{"AG", 5}}}, false, {""}},
    };
    for (const auto& c : cases) {
        const phase_result result = pair_phase_test(tables_for(key, c.tallies), key);
        EXPECT_EQ(result.accepted, c.accepted) << c.name;
        EXPECT_EQ(result.differing_haplotypes, c.differing) << c.name;
    }
}

TEST(pileup_test, differing_letter_must_be_absent_from_the_other_samples_pileup) {
    // a of sample s against b of sample s - 1; the first letter differs at
    // the key's first site, the second letter at its second site.
    const struct {
        const char* name;
        std::string a;
        std::string b;
        // The check runs both ways: b's letter must be missing from sample s and a's letter from
        // sample s - 1, at the differing site only. In "second site", AT and AG differ at
        // chr1:300, so the G that sample s shows at chr1:100 does not count against them.
        site_pileup_map pileup_s;
        site_pileup_map pileup_before;
        bool is_private;
    } cases[] = {
        {"clean first site", "CG", "AG", {{"chr1:100", "CCC"}}, {{"chr1:100", "AAA"}}, true},
        {"sample s shows b's letter", "CG", "AG", {{"chr1:100", "CCA"}}, {{"chr1:100", "AAA"}}, false},
        {"sample s-1 shows a's letter", "CG", "AG", {{"chr1:100", "C"}}, {{"chr1:100", "AC"}}, false},
        {"letters at the other site do not matter", "CG", "AG",
         {{"chr1:100", "C"}, {"chr1:300", "AG"}}, {{"chr1:100", "A"}, {"chr1:300", "C"}}, true},
        {"second site", "AT", "AG", {{"chr1:300", "T"}, {"chr1:100", "G"}}, {{"chr1:300", "G"}}, true},
        {"second site shared", "AT", "AG", {{"chr1:300", "TG"}}, {{"chr1:300", "G"}}, false},
        {"missing pileups count as empty", "AT", "AG", {}, {}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(difference_is_private(key, c.a, c.b, c.pileup_s, c.pileup_before), c.is_private)
            << c.name;
}

TEST(pileup_test, chromosome_name_may_hold_colons) {
    // The two sites are the last two fields, so the key has to be taken apart from its end; the
    // first site's pileup is then under HLA-A*01:01:100.
    const std::string odd = "HLA-A*01:01:100:300";
    const site_pileup_map clean{{"HLA-A*01:01:100", "C"}};
    const site_pileup_map shared{{"HLA-A*01:01:100", "CA"}};
    const site_pileup_map before{{"HLA-A*01:01:100", "A"}};
    EXPECT_TRUE(difference_is_private(odd, "CG", "AG", clean, before));
    // This is the half that proves the lookup: a wrongly split key would find no pileup, which
    // counts as empty, and the check above would pass all the same.
    EXPECT_FALSE(difference_is_private(odd, "CG", "AG", shared, before));
}

TEST(link_phase_test, pileup_decides_each_difference) {
    const struct {
        const char* name;
        std::vector<tally> tallies;
        // In "shared letter" the single C in sample 0 spoils both CG against AG and CT against AT.
        // In "later a sets it found again", AT against AA fails because sample 1 shows an A at
        // chr1:300; CA against AA then passes at chr1:100, where sample 0 shows only A and sample
        // 1 only C.
        std::vector<site_pileup_map> pileups;
        bool accepted;
        std::vector<std::string> differing;
    } cases[] = {
        {"private difference",
         {{{"AG", 3}, {"AT", 3}}, {{"CG", 3}, {"CT", 3}}},
         {{{"chr1:100", "AAAAAA"}}, {{"chr1:100", "CCCCCC"}}},
         true,
         {"AG", "CG"}},
        {"shared letter",
         {{{"AG", 3}, {"AT", 3}}, {{"CG", 3}, {"CT", 3}}},
         {{{"chr1:100", "AAAAAAC"}}, {{"chr1:100", "CCCCCC"}}},
         false,
         {"", ""}},
        // AG against AA fails at the second site and stops the scan, so CG
        // (private at the first site) is never reached.
        {"failing b stops the scan",
         {{{"AA", 3}, {"CG", 3}}, {{"AG", 3}, {"CG", 3}}},
         {{{"chr1:100", "A"}}, {{"chr1:100", "A"}, {"chr1:300", "A"}}},
         false,
         {"", ""}},
        {"private b does not stop the scan; the last one is kept",
         {{{"AA", 3}, {"CG", 3}}, {{"AG", 3}, {"CG", 3}}},
         {{}, {{"chr1:100", "A"}}},
         true,
         {"CG", "AG"}},
        {"later a sets it found again",
         {{{"AA", 3}, {"GG", 3}}, {{"AT", 3}, {"CA", 3}}},
         {{{"chr1:100", "A"}, {"chr1:300", "A"}}, {{"chr1:100", "C"}, {"chr1:300", "A"}}},
         true,
         {"AA", "CA"}},
    };
    for (const auto& c : cases) {
        const phase_result result = link_phase_test(tables_for(key, c.tallies), key, c.pileups);
        EXPECT_EQ(result.accepted, c.accepted) << c.name;
        EXPECT_EQ(result.differing_haplotypes, c.differing) << c.name;
    }
}

TEST(chromosome_stages, pair_stage_writes_lines_in_byte_order_and_returns_the_listing) {
    scratch_dir dir;
    sample_tables counts(2);
    counts[0]["chr1:100:200"] = {{"AG", 5}, {"AT", 6}};
    counts[1]["chr1:100:200"] = {{"AG", 4}, {"CG", 7}};
    counts[0]["chr1:1000:1100"] = {{"CC", 2}};
    counts[1]["chr1:1000:1100"] = {{"CA", 2}};
    // One read in sample 0 is not enough, whereas the key above passes with two in each sample.
    counts[0]["chr1:50:60"] = {{"CC", 1}};  // too shallow
    counts[1]["chr1:50:60"] = {{"CA", 2}};
    // The placeholder marks a sample without reads, and one such sample is enough to drop the key.
    counts[0]["chr1:60:70"] = placeholder_tally();
    counts[1]["chr1:60:70"] = {{"CA", 2}};
    std::string listing;
    {
        output_file out;
        create_output_file(out, dir.file("out.gen"));
        listing = pair_stage(counts, out);
        close_output_file(out);
    }
    // 1000 comes before 100 because '0' sorts below ':'. The two refused keys leave no trace in
    // the file or in the listing.
    EXPECT_EQ(read_file(dir.file("out.gen")),
              "chr1:1000:1100\tCC\tCA\n"
              "chr1:100:200\tAT\tCG\n");
    // The listing shows every haplotype with its count, not just the differing ones, and each
    // sample's part ends in a tab, the last one's too.
    EXPECT_EQ(listing,
              "chr1:1000:1100\tCC {2} \tCA {2} \t\n"
              "chr1:100:200\tAG {5} AT {6} \tAG {4} CG {7} \t\n");
}

TEST(chromosome_stages, link_stage_needs_three_reads_and_private_pileups) {
    scratch_dir dir;
    sample_tables counts(2);
    counts[0]["chr1:100:300"] = {{"AG", 3}, {"AT", 3}};
    counts[1]["chr1:100:300"] = {{"CG", 3}, {"CT", 4}};
    // AG and AT make five reads together, yet the key is refused: the minimum of three holds for
    // each haplotype and not for their sum.
    counts[0]["chr1:100:400"] = {{"AG", 2}, {"AT", 3}};  // a count of 2
    counts[1]["chr1:100:400"] = {{"CG", 3}, {"CT", 3}};
    // Sample 0 has no entry at all for this key, which must lead to a refusal and not to a
    // comparison with nothing.
    counts[1]["chr1:100:500"] = {{"CG", 3}};  // only sample 1 holds it
    // Only chr1:100 needs letters, since the accepted AG and CG differ at the first site.
    const std::vector<site_pileup_map> pileups{{{"chr1:100", "AAAAAA"}}, {{"chr1:100", "CCCCCCC"}}};
    std::string listing;
    {
        output_file out;
        create_output_file(out, dir.file("out.gen"));
        listing = link_stage(counts, pileups, out);
        close_output_file(out);
    }
    EXPECT_EQ(read_file(dir.file("out.gen")), "chr1:100:300\tAG\tCG\n");
    EXPECT_EQ(listing, "chr1:100:300\tAG {3} AT {3} \tCG {3} CT {4} \t\n");
}

TEST(chromosome_stages, single_sample_accepts_nothing) {
    scratch_dir dir;
    sample_tables counts(1);
    counts[0]["chr1:100:200"] = {{"AG", 5}, {"AT", 6}};
    output_file out;
    create_output_file(out, dir.file("out.gen"));
    // The same tally passes the pair stage above when a second sample stands beside it; alone it
    // has no neighbour to differ from, so both stages return an empty listing and write nothing.
    EXPECT_EQ(pair_stage(counts, out), "");
    EXPECT_EQ(link_stage(counts, {{}}, out), "");
    close_output_file(out);
    EXPECT_EQ(read_file(dir.file("out.gen")), "");
}

// The test on the tallies themselves must pass exactly the pairs that the
// stages over tables accept, and count the others under the same step, or
// pairs would be lost or the summary would differ.
TEST(pair_passes, agrees_with_the_stages_over_tables) {
    // The fixed seed repeats the same trials on every run of one build, so a trial number in a
    // failure message can be traced again.
    std::mt19937 random(11);
    // Both ends are included, which is why the letter picks below stop at 4 and 2, the last
    // indexes of firsts and seconds.
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    size_t passed = 0;
    std::map<int, size_t> turned_away_by;  // 0 depth, 1 balance, 2 phase
    for (int trial = 0; trial < 20000; ++trial) {
        const size_t n = static_cast<size_t>(pick(1, 4));
        std::vector<compact_tally> tallies(n);
        // Few haplotypes, often shared between samples, counts near the
        // depth and balance limits; first letters also a gap or lower case,
        // as reads show them; now and then no read ("NN" = 0).
        const std::string firsts = "ACG-a";
        const std::string seconds = "ACG";
        for (size_t s = 0; s < n; ++s)
            for (int k = pick(0, 3); k > 0; --k) {
                const uint16_t letters = letter_pair(firsts[static_cast<size_t>(pick(0, 4))],
                                                     seconds[static_cast<size_t>(pick(0, 2))]);
                for (int reads = pick(1, 9); reads > 0; --reads) add_letter_pair(tallies[s], letters);
            }
        keyed_stage stage;
        // Chromosome and sites must spell the same key as the constant used for the tables, or the
        // lines compared below would differ.
        pair_stage_of_key("chr1", 100, 300, tallies, stage);
        // The stages alone, over tables that hold the key for every sample.
        sample_tables tables(n);
        // Each sample gets an entry, even one without reads, so that both routes judge the same
        // set of samples.
        for (size_t s = 0; s < n; ++s) tables[s][key] = tally_of(tallies[s]);
        stage_record record;
        // The 2 and pair_phase_test have to match what pair_stage_of_key applies, otherwise the
        // counters drift apart.
        const stage_texts texts = stage_texts_of(tables, 2, pair_phase_test, &record);
        const stage_counts& got = stage.record.counts;
        const stage_counts& want = record.counts;
        // The first disagreement ends the whole test, so the message names one trial and is not
        // followed by thousands more.
        ASSERT_EQ(got.formed, want.formed) << "trial " << trial;
        ASSERT_EQ(got.with_reads, want.with_reads) << "trial " << trial;
        ASSERT_EQ(got.depth_rejected, want.depth_rejected) << "trial " << trial;
        ASSERT_EQ(got.balance_rejected, want.balance_rejected) << "trial " << trial;
        ASSERT_EQ(got.phase_rejected, want.phase_rejected) << "trial " << trial;
        ASSERT_EQ(got.accepted, want.accepted) << "trial " << trial;
        // A trial holds a single key, so there is one accepted entry or none. This has to stop the
        // test on a mismatch because accepted[0] is read next.
        ASSERT_EQ(stage.accepted.size(), texts.lines.empty() ? 0u : 1u) << "trial " << trial;
        if (!texts.lines.empty()) {
            EXPECT_EQ(stage.accepted[0].line, texts.lines);
            EXPECT_EQ(stage.accepted[0].listing, texts.listing);
            ++passed;
        }
        turned_away_by[0] += static_cast<size_t>(want.depth_rejected);
        turned_away_by[1] += static_cast<size_t>(want.balance_rejected);
        turned_away_by[2] += static_cast<size_t>(want.phase_rejected);
    }
    // Guards against agreement that means nothing: if the random tallies hardly ever passed, the
    // comparison of lines and listings would barely run. A change to the limits of a stage may
    // call for other pick ranges above.
    EXPECT_GT(passed, 100u);
    // The additions above create all three entries even when they add 0, so a step that never
    // turned a pair away fails here and is not skipped.
    for (const auto& step : turned_away_by) EXPECT_GT(step.second, 100u) << step.first;
}
