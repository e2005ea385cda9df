// Sample names: the read groups' SM when they agree, else the file name;
// repeated names made unique in sample order.
#include <gtest/gtest.h>

#include "sample_names.h"

using namespace phasing;

// An empty result means the header gives no single sample name. SM may stand anywhere among a read
// group's fields, a carriage return at the line's end is not part of it, and an SM on another kind
// of line, such as @CO, does not count.
TEST(sample_names, read_group_sample) {
    const std::string hd = "@HD\tVN:1.6\tSO:coordinate\n@SQ\tSN:c1\tLN:10\n";
    const struct {
        std::string header;
        std::string sample;
    } cases[] = {
        {hd + "@RG\tID:a\tSM:NA1\n", "NA1"},
        {hd + "@RG\tID:a\tSM:NA1\tPL:x\n@RG\tID:b\tPL:y\tSM:NA1\r\n", "NA1"},
        {hd + "@RG\tID:a\tSM:NA1\n@RG\tID:b\tSM:NA2\n", ""},  // they disagree
        {hd + "@RG\tID:a\tSM:NA1\n@RG\tID:b\n", ""},          // one lacks SM
        {hd + "@RG\tID:a\tSM:\n", ""},
        {hd, ""},
        {"@CO\tSM:x\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(read_group_sample(c.header), c.sample) << c.header;
}

TEST(sample_names, file_names_and_repeats) {
    EXPECT_EQ(file_stem("dir/sub/a.sorted.bam"), "a.sorted");
    EXPECT_EQ(file_stem("a"), "a");
    // A leading dot starts the name, not an extension.
    EXPECT_EQ(file_stem(".hidden"), ".hidden");
    const std::string rg = "@RG\tID:x\tSM:child\n";
    // Names from headers and from files share one numbering: child.bam comes fifth and becomes
    // child_4.
    EXPECT_EQ(sample_names({rg, "", rg, rg, ""}, {"p/one.bam", "q/two.bam", "r.bam", "s.bam", "child.bam"}),
              (std::vector<std::string>{"child", "two", "child_2", "child_3", "child_4"}));
    // The second `a` takes a_2, so the file really called a_2 must move on to a_2_2.
    EXPECT_EQ(sample_names({"", "", ""}, {"x/a.bam", "y/a.bam", "a_2.bam"}),
              (std::vector<std::string>{"a", "a_2", "a_2_2"}));
}
