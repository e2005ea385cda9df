// The table's rows: which neighbouring samples, haplotypes, site and change
// the phase tests name, and the positions read off keys.
#include <gtest/gtest.h>

#include "block_phase.h"
#include "phase_test.h"
#include "result_table.h"
#include "test_builders.h"

using namespace phasing;
using namespace linkphase;

TEST(result_table, positions_of_keys) {
    const std::vector<std::string> names = {"chr1", "chr1:5", "c"};
    EXPECT_EQ(key_positions("chr1:100:200", names), (std::vector<std::string>{"100", "200"}));
    // A chromosome name holding a colon and a number: the longest name that fits.
    EXPECT_EQ(key_positions("chr1:5:100:200", names), (std::vector<std::string>{"100", "200"}));
    EXPECT_EQ(key_positions("c:-5:7:9", names), (std::vector<std::string>{"-5", "7", "9"}));
    // A name the sites file lacks: the number fields at the end.
    EXPECT_EQ(key_positions("x:y:10:20", names), (std::vector<std::string>{"10", "20"}));
}

TEST(result_table, pair_rows_name_the_first_fitting_haplotype_and_the_differing_site) {
    // Sample 1's CT differs from sample 0's CC (at the second site) and not
    // from TC; sample 2 then adds a difference that the walk never reaches.
    const std::string key = "demo20:1846:1873";
    const sample_tables tables = tables_for(
        key, {{{"CC", 6}, {"TC", 4}}, {{"CC", 4}, {"CT", 4}}, {{"AT", 4}, {"CT", 4}}});
    const phase_result result = pair_phase_test(tables, key);
    ASSERT_TRUE(result.accepted);
    EXPECT_EQ(table_row("pair", key, result, tables, {"NA12891", "NA12892", "third"}, {"demo20"}),
              "demo20:1846:1873\tpair\tNA12891\tNA12892\tCC\tCT\t1873\tC>T\t"
              "CC:6,TC:4\tCC:4,CT:4\tAT:4,CT:4\n");
    // Two haplotypes of the earlier sample fit: the first in alphabetical order.
    const sample_tables two = tables_for("c:1:2", {{{"AA", 5}, {"CC", 5}}, {{"AC", 5}, {"CC", 5}}});
    const phase_result both = pair_phase_test(two, "c:1:2");
    ASSERT_TRUE(both.accepted);
    EXPECT_EQ(both.from_haplotype, "AA");
    EXPECT_EQ(both.to_haplotype, "AC");
    EXPECT_EQ(table_row("pair", "c:1:2", both, two, {"x", "y"}, {"c"}),
              "c:1:2\tpair\tx\ty\tAA\tAC\t2\tA>C\tAA:5,CC:5\tAC:5,CC:5\n");
}

TEST(result_table, block_rows_take_the_first_neighbouring_pair_and_the_inner_letter) {
    // Samples 0/1 differ at the middle letter, 1/2 again: the row names the
    // first pair, where the .gen line's last column shows the later one.
    const std::string key = "c1:100:150:170";
    const sample_tables tables = tables_for(
        key, {{{"AAA", 5}, {"GCG", 4}}, {{"ACA", 5}, {"GCG", 4}}, {{"ACA", 5}, {"GAG", 4}}});
    const phase_result result = blockphase::block_phase_test(tables, key);
    ASSERT_TRUE(result.accepted);
    EXPECT_EQ(table_row("block", key, result, tables, {"a", "b", "c"}, {"c1"}),
              "c1:100:150:170\tblock\ta\tb\tAAA\tACA\t150\tA>C\tAAA:5,GCG:4\tACA:5,GCG:4\tACA:5,GAG:4\n");
    // A shortened block: two letters over a key of three positions; the
    // second letter is the block's second site.
    const sample_tables shortened = tables_for(key, {{{"AC", 5}, {"GT", 4}}, {{"AC", 5}, {"GA", 4}}});
    const phase_result short_result = blockphase::block_phase_test(shortened, key);
    ASSERT_TRUE(short_result.accepted);
    EXPECT_EQ(table_row("block", key, short_result, shortened, {"a", "b"}, {"c1"}),
              "c1:100:150:170\tblock\ta\tb\tGT\tGA\t150\tT>A\tAC:5,GT:4\tAC:5,GA:4\n");
}

TEST(result_table, header_names_every_sample) {
    EXPECT_EQ(table_header({"a", "b"}),
              "key\tstage\tfrom_sample\tto_sample\tfrom_haplotype\tto_haplotype\tsite\tchange\ta\tb\n");
}
