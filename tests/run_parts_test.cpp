/*
 * Checks how a run is split into parts and how a part is recognised afterwards: chromosomes are
 * divided by their site counts, a choice such as `3/4` is parsed, a part's identity is written as
 * one line and parsed back, and a fingerprint tells apart runs whose output would differ. The
 * division and fingerprint tests share one helper that builds site lists in memory, so they need
 * no sites file.
 */
#include <gtest/gtest.h>

#include "part_identity.h"
#include "run_parts.h"

using namespace phasing;

namespace {

// A site list from "name:count" runs, in order.
site_list sites_from(const std::vector<std::pair<std::string, int>>& runs) {
    site_list sites;
    long long line = 0;
    for (const auto& run : runs)
        for (int i = 0; i < run.second; ++i) {
            // {"a", 2} gives the positions 100 and 101. The next run starts at 100 again, so a
            // name that comes back repeats its positions, while the line numbers go on from 1
            // across runs.
            const std::string text = run.first + "\t" + std::to_string(100 + i);
            add_site_line(sites, text.data(), text.data() + text.size(), ++line);
        }
    return sites;
}

}  // namespace

TEST(run_parts, divides_chromosome_runs_in_order_by_their_sites) {
    // Names whose runs interleave share a part. In the overlapping case `a` covers runs 0 to 2 and
    // `b` runs 1 to 4, so a, b and c stay together and d is alone. A name also stays with names
    // made of it, a colon and more: c, c:100 and c:100:101 hold the b and d between them. The
    // expected numbers start at 0 and have no gaps, so fewer parts than asked for may come out.
    const struct {
        const char* name;
        std::vector<std::pair<std::string, int>> runs;
        uint32_t parts;
        std::vector<uint32_t> expected;  // part of each name, in first-seen order
    } cases[] = {
        {"one part", {{"a", 3}, {"b", 5}}, 1, {0, 0}},
        {"one chromosome per part", {{"a", 4}, {"b", 4}, {"c", 4}, {"d", 4}}, 4, {0, 1, 2, 3}},
        {"two per part", {{"a", 4}, {"b", 4}, {"c", 4}, {"d", 4}}, 2, {0, 0, 1, 1}},
        {"a large last chromosome", {{"a", 1}, {"b", 1}, {"c", 10}}, 3, {0, 0, 1}},
        {"a large first chromosome", {{"a", 10}, {"b", 4}, {"c", 5}}, 2, {0, 1, 1}},
        {"more parts than chromosomes", {{"a", 2}, {"b", 2}}, 5, {0, 1}},
        {"a name that comes back holds the runs between",
         {{"a", 3}, {"b", 3}, {"a", 3}, {"c", 3}, {"d", 3}}, 3, {0, 0, 1, 1}},
        {"returns that overlap", {{"a", 1}, {"b", 1}, {"a", 1}, {"c", 1}, {"b", 1}, {"d", 1}},
         6, {0, 0, 0, 1}},
        {"header order does not matter", {{"c", 2}, {"a", 2}, {"b", 2}}, 3, {0, 1, 2}},
        {"a name and the names that begin with it and a colon",
         {{"c", 2}, {"b", 2}, {"c:100", 2}, {"d", 2}, {"c:100:101", 2}, {"e", 2}}, 6,
         {0, 0, 0, 0, 0, 1}},
        {"a colon alone joins no names", {{"c", 2}, {"cc:1", 2}, {"c1", 2}, {":1", 2}}, 4,
         {0, 1, 2, 3}},
    };
    for (const auto& c : cases) {
        const site_list sites = sites_from(c.runs);
        EXPECT_EQ(divide_chromosomes(sites, c.parts), c.expected) << c.name;
    }
    EXPECT_TRUE(divide_chromosomes(site_list(), 3).empty());
}

TEST(run_parts, reads_part_choices) {
    // Both numbers are plain digits, the count is at most 100000 and the number lies between 1 and
    // the count. Signs, spaces and trailing text are refused.
    const struct {
        const char* text;
        bool valid;
        uint32_t number;
        uint32_t count;
    } cases[] = {
        {"1/1", true, 1, 1},   {"3/4", true, 3, 4},       {"100000/100000", true, 100000, 100000},
        {"0/4", false, 0, 0},  {"5/4", false, 0, 0},      {"1/100001", false, 0, 0},
        {"1/", false, 0, 0},   {"/2", false, 0, 0},       {"2", false, 0, 0},
        {"1/2/3", false, 0, 0}, {" 1/2", false, 0, 0},    {"-1/2", false, 0, 0},
        {"1/2x", false, 0, 0}, {"99999999999/1", false, 0, 0},
    };
    for (const auto& c : cases) {
        const auto choice = parse_part_choice(c.text);
        // A mismatch ends the test here, so an empty choice is not dereferenced below.
        ASSERT_EQ(choice.has_value(), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(choice->number, c.number) << c.text;
            EXPECT_EQ(choice->count, c.count) << c.text;
        }
    }
}

// A part's line reads back as written, and nothing else reads as one.
TEST(run_parts, part_lines_read_back_and_nothing_else_does) {
    const part_identity identity{"blockphase", 3, 12, "0123456789abcdef", "00000000000000ff", "ffffffffffffffff"};
    const std::string line = part_identity_text(identity);
    EXPECT_EQ(line, "blockphase part 3/12 of run 0123456789abcdef, lines 00000000000000ff, listing "
                    "ffffffffffffffff\n");
    const auto read = parse_part_identity(line);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->program, "blockphase");
    EXPECT_EQ(read->number, 3u);
    EXPECT_EQ(read->count, 12u);
    EXPECT_EQ(read->run, "0123456789abcdef");
    EXPECT_EQ(read->lines, "00000000000000ff");
    EXPECT_EQ(read->listing, "ffffffffffffffff");
    // This ending is valid, so the lines built with it are refused for what stands before it: a
    // number above the count, a zero, a leading zero, a sign, capital hex digits, 15 digits or no
    // program name.
    const std::string tail = ", lines 00000000000000ff, listing ffffffffffffffff\n";
    for (const std::string& other :
         {line.substr(0, line.size() - 1), line + "more\n", "blockphase part 13/12 of run 0123456789abcdef" + tail,
          "blockphase part 0/12 of run 0123456789abcdef" + tail, "blockphase part 03/12 of run 0123456789abcdef" + tail,
          "blockphase part -3/12 of run 0123456789abcdef" + tail, "blockphase part 3/12 of run 0123456789ABCDEF" + tail,
          "blockphase part 3/12 of run 0123456789abcde" + tail, " part 3/12 of run 0123456789abcdef" + tail,
          std::string("blockphase part 3/12 of run 0123456789abcdef\n"), std::string()})
        EXPECT_FALSE(parse_part_identity(other)) << other;
}

// The run's fingerprint follows what changes the output, not the folders
// of the BAM files or the prefix.
TEST(run_parts, fingerprints_follow_what_changes_the_output) {
    const site_list sites = sites_from({{"a", 3}, {"b", 2}});
    const std::vector<std::string> arguments = {"sites.vcf", "x/a.bam y/b.bam", "2", "100", "out"};
    const std::vector<std::string> bams = {"x/a.bam", "y/b.bam"};
    const std::string base = run_fingerprint("linkphase", sites, arguments, bams, read_filter{});
    EXPECT_EQ(base.size(), 16u);
    // The sites file's name, the folders and the prefix differ, and `02` is the same number as
    // `2`, so the fingerprint must not move.
    EXPECT_EQ(run_fingerprint("linkphase", sites, {"other.vcf", "z/a.bam z/b.bam", "02", "100", "p"},
                              {"z/a.bam", "z/b.bam"}, read_filter{}),
              base);
    // From here each check changes one input alone: the program, the sites, a numeric argument, a
    // BAM file's name, then the read filter.
    EXPECT_NE(run_fingerprint("blockphase", sites, arguments, bams, read_filter{}), base);
    EXPECT_NE(run_fingerprint("linkphase", sites_from({{"a", 3}, {"b", 3}}), arguments, bams, read_filter{}), base);
    EXPECT_NE(run_fingerprint("linkphase", sites, {"sites.vcf", "x/a.bam y/b.bam", "2", "99", "out"}, bams,
                              read_filter{}),
              base);
    EXPECT_NE(run_fingerprint("linkphase", sites, arguments, {"x/a.bam", "y/c.bam"}, read_filter{}), base);
    EXPECT_NE(run_fingerprint("linkphase", sites, arguments, bams, read_filter{20, 0}), base);
}
