/*
 * Checks how blockphase judges a block and what it writes about it, using small tallies of texts
 * and counts written out by hand. The letter test compares two texts, the phase test looks at
 * neighbouring samples of one key, and the stage adds the depth and balance filters and writes a
 * line for a block that passes. run_block_stage gives the stage a fresh output file, closes it and
 * reads it back, so that the lines in the file and the returned listing can be checked together.
 */
#include <gtest/gtest.h>

#include "test_builders.h"

#include "block_phase.h"
#include "block_stage.h"
#include "program_run.h"

using namespace phasing;

using blockphase::block_phase_test;

namespace {

// Whether `h` differs from `g` as the block test asks.
bool letter_test(const std::string& h, const std::string& g) {
    return blockphase::differing_letter(h, g) != std::string::npos;
}

struct stage_output {
    std::string lines;
    std::string listing;
};

stage_output run_block_stage(const sample_tables& block_counts) {
    scratch_dir dir;
    output_file output;
    create_output_file(output, dir.file("out.gen"));
    stage_output result;
    result.listing = blockphase::block_stage(block_counts, output);
    // The file has to be closed before it is read back, as output still held in a buffer would be
    // missing from the lines.
    close_output_file(output);
    result.lines = read_file(dir.file("out.gen"));
    return result;
}

const std::string key = "c1:100:150";

}  // namespace

TEST(block_letter_test, inner_letter_with_an_agreeing_neighbour_or_one_of_two) {
    // Of two letters exactly one must differ. Of three or more, an inner letter must differ while
    // a letter next to it agrees. TTG against ACG holds, because T and C differ in the middle and
    // G agrees on the right; in TTC against ACG the right letters differ too, and it fails.
    const struct {
        const char* h;
        const char* g;
        bool holds;
    } cases[] = {
        {"GT", "GC", true},    // second of two letters
        {"GT", "AT", true},    // first of two letters
        {"GT", "AC", false},   // both letters
        {"GT", "GT", false},
        {"TCG", "ACG", false},  // only the first letter, which never counts
        {"ACT", "ACG", false},  // only the last letter, which never counts
        {"ATG", "ACG", true},   // the middle letter, both neighbours agree
        {"TTG", "ACG", true},   // the middle letter, the right neighbour agrees
        {"ATC", "ACG", true},   // the middle letter, the left neighbour agrees
        {"TTC", "ACG", false},  // the middle letter, neither neighbour agrees
        {"TCTTA", "AGCGC", false},  // every letter differs
        {"TCTGC", "AGCGA", true},   // letter 2 differs and letter 3 agrees
        {"A", "C", false},
        {"", "", false},
        {"ACG", "AC", false},  // texts of different lengths never match
    };
    for (const auto& c : cases) EXPECT_EQ(letter_test(c.h, c.g), c.holds) << c.h << " " << c.g;
}

TEST(block_phase_test, every_neighbouring_pair_until_sizes_disagree) {
    const struct {
        const char* name;
        std::vector<tally> tallies;
        bool accepted;
        // One text per sample, empty where no match supplied one. Texts found before a refusal
        // stay in the result: the third row has GC and GT from samples 0 and 1, then 2 haplotypes
        // against 1 end the test. While the numbers agree, one matching pair of neighbours is
        // enough, as the row with equal samples 1 and 2 shows.
        std::vector<std::string> differing;
    } cases[] = {
        {"worked example", {{{"AC", 5}, {"GC", 4}}, {{"AC", 6}, {"AT", 5}}, {{"AT", 4}, {"GT", 3}}},
         true, {"AC", "AT", "GT"}},
        {"a later match replaces the texts of an earlier one",
         {{{"AC", 5}, {"GC", 5}}, {{"AT", 5}, {"GT", 5}}}, true, {"GC", "GT"}},
        {"a match, then numbers of haplotypes that disagree",
         {{{"AC", 5}, {"GC", 5}}, {{"AC", 5}, {"GT", 5}}, {{"AC", 5}}}, false, {"GC", "GT", ""}},
        {"a match between samples 0 and 1 only",
         {{{"AC", 5}, {"GC", 5}}, {{"AC", 5}, {"GT", 5}}, {{"AC", 5}, {"GT", 5}}}, true,
         {"GC", "GT", ""}},
        {"three letters, the first differing",
         {{{"AAA", 5}, {"ACG", 5}}, {{"AAA", 5}, {"TCG", 5}}}, false, {"", ""}},
        {"three letters, the middle differing",
         {{{"AAA", 5}, {"ACG", 5}}, {{"AAA", 5}, {"ATG", 5}}}, true, {"ACG", "ATG"}},
        {"an empty tally against a sample with haplotypes",
         {{{"AAA", 5}, {"ACG", 5}}, {}}, false, {"", ""}},
        {"one letter never differs", {{{"A", 5}, {"C", 5}}, {{"A", 5}, {"G", 5}}}, false, {"", ""}},
        {"one sample", {{{"AC", 5}, {"GC", 5}}}, false, {""}},
    };
    for (const auto& c : cases) {
        const phase_result result = block_phase_test(tables_for(key, c.tallies), key);
        EXPECT_EQ(result.accepted, c.accepted) << c.name;
        EXPECT_EQ(result.differing_haplotypes, c.differing) << c.name;
    }
}

TEST(block_stage, lines_and_listing_of_the_blocks_that_pass_every_stage) {
    const struct {
        const char* name;
        std::vector<tally> tallies;
        // These texts are not simply the differing haplotypes of the phase test: for the worked
        // example that test gives AC, AT, GT, while the line has GC, AC, GT. So expectations
        // cannot be copied from one table to the other. For the balance rows the ratios are 2 / 8
        // = 0.25, which fails, and 3 / 8 = 0.375, which passes.
        std::string line;  // empty when the block does not pass
    } cases[] = {
        {"worked example",
         {{{"AC", 5}, {"GC", 4}}, {{"AC", 6}, {"AT", 5}}, {{"AT", 4}, {"GT", 3}}},
         key + "\tGC\tAC\tGT\n"},
        {"two samples, two letters", {{{"AC", 5}, {"GC", 5}}, {{"AC", 5}, {"GT", 5}}},
         key + "\tGC\tGT\n"},
        {"three letters, the middle differing", {{{"AAA", 5}, {"ACG", 5}}, {{"AAA", 5}, {"ATG", 5}}},
         key + "\tACG\tATG\n"},
        {"sample 0 lacks nothing of sample 1: no key at the start",
         {{{"AC", 5}, {"GC", 5}}, {{"AC", 5}, {"GC", 5}}, {{"AC", 5}, {"GT", 5}}}, "GC\tGT\n"},
        {"the last sample's text stays empty",
         {{{"AC", 5}, {"GC", 5}}, {{"AC", 5}, {"GT", 5}}, {{"AC", 5}, {"GT", 5}}},
         key + "\tGC\t\n"},
        {"a count of 1 fails the depth filter", {{{"AC", 5}, {"GC", 5}}, {{"AC", 5}, {"GT", 1}}}, ""},
        {"the placeholder fails the depth filter", {{{"AC", 5}, {"GC", 5}}, placeholder_tally()}, ""},
        {"least over largest exactly 0.25 fails", {{{"AC", 8}, {"GC", 8}}, {{"AC", 2}, {"GT", 8}}}, ""},
        {"least over largest above 0.25 passes", {{{"AC", 8}, {"GC", 8}}, {{"AC", 3}, {"GT", 8}}},
         key + "\tGC\tGT\n"},
        {"an empty tally passes both filters but not the phase test",
         {{{"AAA", 5}, {"ACG", 5}}, {{"AAA", 5}, {"ATG", 5}}, {}}, ""},
        {"one sample", {{{"AC", 5}, {"GC", 5}}}, ""},
    };
    for (const auto& c : cases) {
        const sample_tables tables = tables_for(key, c.tallies);
        const stage_output out = run_block_stage(tables);
        EXPECT_EQ(out.lines, c.line) << c.name;
        EXPECT_EQ(out.listing.empty(), c.line.empty()) << c.name;
    }
}

TEST(block_stage, lines_in_ascending_text_order_of_their_keys_then_the_listing) {
    sample_tables tables(2);
    const tally first{{"AC", 5}, {"GC", 4}};
    const tally second{{"AC", 6}, {"GT", 3}};
    // The keys are put in out of order, and the expected order is by text, not by number: c10
    // comes before c2, and 1000 before 150 because 0 sorts before 5.
    for (const std::string k : {"c2:5:6", "c1:150:180", "c10:1:2", "c1:1000:1020"}) {
        tables[0][k] = first;
        tables[1][k] = second;
    }
    const stage_output out = run_block_stage(tables);
    // The digit 0 sorts before the colon.
    EXPECT_EQ(out.lines,
              "c10:1:2\tGC\tGT\n"
              "c1:1000:1020\tGC\tGT\n"
              "c1:150:180\tGC\tGT\n"
              "c2:5:6\tGC\tGT\n");
    // A sample's part is a tab, then each text with its count in braces and a blank after it. One
    // more tab closes the entry before the line end.
    const std::string entries = "\tAC {5} GC {4} \tAC {6} GT {3} \t\n";
    EXPECT_EQ(out.listing, "c10:1:2" + entries + "c1:1000:1020" + entries + "c1:150:180" +
                               entries + "c2:5:6" + entries);
}

TEST(block_stage, listing_of_the_worked_example) {
    const stage_output out = run_block_stage(tables_for(
        key, {{{"AC", 5}, {"GC", 4}}, {{"AC", 6}, {"AT", 5}}, {{"AT", 4}, {"GT", 3}}}));
    EXPECT_EQ(out.listing, key + "\tAC {5} GC {4} \tAC {6} AT {5} \tAT {4} GT {3} \t\n");
}
