/*
 * Runs rounds of counting tasks on pools of several sizes, checking that each index runs exactly
 * once and that throwing tasks neither stop the others nor spoil the pool.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "worker_pool.h"

using namespace phasing;

TEST(worker_pool, runs_every_task_of_every_round) {
    for (unsigned threads : {1u, 2u, 5u}) {
        worker_pool pool(threads);
        for (size_t round = 0; round < 50; ++round) {
            // Sizes cycle through 0 to 6, so rounds 0, 7 and 14 are empty and five threads meet
            // both fewer and more tasks than themselves.
            std::vector<std::atomic<int>> runs(round % 7);
            run_tasks(pool, runs.size(), [&](size_t i) { ++runs[i]; });
            for (const auto& count : runs) EXPECT_EQ(count.load(), 1) << threads << " " << round;
        }
    }
}

TEST(worker_pool, rethrows_the_failure_of_the_lowest_task) {
    for (unsigned threads : {1u, 4u}) {
        worker_pool pool(threads);
        std::atomic<int> ran{0};
        try {
            run_tasks(pool, 8, [&](size_t i) {
                ++ran;
                // With four threads either task may throw first; the index decides, not the time.
                if (i == 3 || i == 6) throw std::runtime_error("task " + std::to_string(i));
            });
            FAIL() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "task 3");
        }
        EXPECT_EQ(ran.load(), 8);
        // The pool still serves later rounds.
        std::atomic<int> later{0};
        run_tasks(pool, 3, [&](size_t) { ++later; });
        EXPECT_EQ(later.load(), 3);
    }
}
