#include <gtest/gtest.h>

#include "run_parts.h"

using namespace phasing;

namespace {

// A site list from "name:count" runs, in order.
site_list sites_from(const std::vector<std::pair<std::string, int>>& runs) {
    site_list sites;
    long long line = 0;
    for (const auto& run : runs)
        for (int i = 0; i < run.second; ++i) {
            const std::string text = run.first + "\t" + std::to_string(100 + i);
            add_site_line(sites, text.data(), text.data() + text.size(), ++line);
        }
    return sites;
}

}  // namespace

TEST(run_parts, divides_chromosome_runs_in_order_by_their_sites) {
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
        ASSERT_EQ(choice.has_value(), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(choice->number, c.number) << c.text;
            EXPECT_EQ(choice->count, c.count) << c.text;
        }
    }
}
