/*
 * Checks against a table of lists that split_bam_list cuts at runs of blanks, tabs and line ends,
 * ignores them at both ends, and gives no path, not an empty one, for a blank list.
 */
#include <gtest/gtest.h>

#include "bam_list.h"

using namespace phasing;

TEST(bam_list, splits_at_runs_of_white_space) {
    using paths = std::vector<std::string>;
    const struct {
        const char* list;
        paths expected;
    } cases[] = {
        {"a.bam b.bam", {"a.bam", "b.bam"}},
        {"a.bam  b.bam", {"a.bam", "b.bam"}},
        {"\na.bam b.bam", {"a.bam", "b.bam"}},
        {" \ta.bam\tb.bam \n", {"a.bam", "b.bam"}},
        {"a\r\nb\v\fc", {"a", "b", "c"}},
        {"dir/x y.bam", {"dir/x", "y.bam"}},
        {"single", {"single"}},
        {"", {}},
        {" \t\n\r\v\f", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_bam_list(c.list), c.expected) << '"' << c.list << '"';
}
