#include <gtest/gtest.h>

#include <algorithm>

#include "pair_walk.h"

using namespace phasing;
using namespace linkphase;

namespace {

// A run over the given site lines; every chromosome name is known to the
// BAM header (numbered in first-seen order) except those in `unknown`.
struct planned_run {
    run_start run;
    planned_run(const std::vector<std::string>& lines, int32_t max_distance,
                const std::vector<std::string>& unknown = {}) {
        long long number = 0;
        for (const auto& line : lines) add_site_line(run.sites, line.data(), line.data() + line.size(), ++number);
        int32_t next_id = 0;
        for (const auto& name : run.sites.chromosome_names) {
            const bool missing = std::find(unknown.begin(), unknown.end(), name) != unknown.end();
            run.reference_ids.push_back(missing ? -1 : next_id++);
        }
        run.max_distance = max_distance;
    }
    // "key pool" per accepted pair, chromosome run by chromosome run.
    std::vector<std::vector<std::string>> plan() const {
        std::vector<std::vector<std::string>> all;
        for (const auto& pairs : plan_site_pairs(run)) {
            all.emplace_back();
            for (const auto& pair : pairs)
                all.back().push_back(pair_key(run.sites, pair) + " " + std::to_string(pair.pool) +
                                     (pair.queried ? "" : " unqueried"));
        }
        return all;
    }
};

using plan_lines = std::vector<std::vector<std::string>>;

}  // namespace

TEST(plan_site_pairs, neighbouring_sites_closer_than_the_limit) {
    EXPECT_EQ(planned_run({"chr1\t100", "chr1\t150", "chr1\t400"}, 100).plan(),
              (plan_lines{{"chr1:100:150 0"}}));
    EXPECT_EQ(planned_run({"chr1\t100", "chr1\t150", "chr1\t400"}, 50).plan(), (plan_lines{{}}));
    // Same position twice: distance 0.
    EXPECT_EQ(planned_run({"chr1\t500", "chr1\t500"}, 1).plan(), (plan_lines{{"chr1:500:500 0"}}));
    EXPECT_EQ(planned_run({"chr1\t500", "chr1\t500"}, 0).plan(), (plan_lines{{}}));
    // Falling positions: a negative distance is below every positive limit,
    // and below 0 too.
    EXPECT_EQ(planned_run({"chr1\t900", "chr1\t100", "chr1\t200"}, 0).plan(),
              (plan_lines{{"chr1:900:100 0"}}));
    EXPECT_EQ(planned_run({"chr1\t100", "chr1\t200"}, -5).plan(), (plan_lines{{}}));
}

TEST(plan_site_pairs, distance_wraps_in_32_bits) {
    // -2147483648 - 2147483647 wraps to 1.
    EXPECT_EQ(planned_run({"chr1\t2147483647", "chr1\t-2147483648"}, 2).plan(),
              (plan_lines{{"chr1:2147483647:-2147483648 0"}}));
    EXPECT_EQ(planned_run({"chr1\t2147483647", "chr1\t-2147483648"}, 1).plan(), (plan_lines{{}}));
}

TEST(plan_site_pairs, pools_in_turn_over_chromosome_ends) {
    EXPECT_EQ(planned_run({"chr1\t100", "chr1\t110", "chr1\t120", "chr1\t130", "chr1\t900",
                           "chr2\t5", "chr2\t6", "chr2\t7", "chr3\t1"},
                          100)
                  .plan(),
              (plan_lines{{"chr1:100:110 0", "chr1:110:120 1", "chr1:120:130 2"},
                          {"chr2:5:6 3", "chr2:6:7 0"},
                          {}}));
}

TEST(plan_site_pairs, unknown_chromosomes_and_sites_below_1_take_a_turn_unqueried) {
    EXPECT_EQ(planned_run({"chrX\t5", "chrX\t6", "chr1\t0", "chr1\t5", "chr1\t-3", "chr1\t1", "chr1\t2"}, 100,
                          {"chrX"})
                  .plan(),
              (plan_lines{{"chrX:5:6 0 unqueried"},
                          {"chr1:0:5 1 unqueried", "chr1:5:-3 2", "chr1:-3:1 3 unqueried", "chr1:1:2 0"}}));
}

TEST(plan_site_pairs, as_many_runs_as_chromosome_names) {
    // chr1, chr2, chr1: two names, the second chr1 run is not walked.
    EXPECT_EQ(planned_run({"chr1\t1", "chr1\t2", "chr2\t1", "chr2\t2", "chr1\t3", "chr1\t4"}, 100).plan(),
              (plan_lines{{"chr1:1:2 0"}, {"chr2:1:2 1"}}));
    // chr1, chr2, chr1, chr3: three names; the second chr1 run is walked, chr3 is not.
    EXPECT_EQ(planned_run({"chr1\t1", "chr1\t2", "chr2\t1", "chr1\t3", "chr1\t4", "chr3\t1", "chr3\t2"}, 100)
                  .plan(),
              (plan_lines{{"chr1:1:2 0"}, {}, {"chr1:3:4 1"}}));
    EXPECT_EQ(planned_run({"chr1\t1", "Chr1\t2"}, 100).plan(), (plan_lines{{}, {}}));
}

TEST(first_unwalked_site, is_the_first_site_past_the_walked_runs) {
    const planned_run back({"chr1\t1", "chr2\t1", "chr1\t3", "chr3\t1", "chr3\t2"}, 100);
    EXPECT_EQ(first_unwalked_site(back.run.sites), 3);
    const planned_run sorted({"chr1\t1", "chr1\t2", "chr2\t1"}, 100);
    EXPECT_EQ(first_unwalked_site(sorted.run.sites), -1);
}
