/*
 * Runs numbered tasks on helper threads that live as long as their pool. The caller publishes a
 * round under the pool's lock, wakes helpers, takes tasks itself and waits until all have
 * finished; the counter pool.next hands out each index once. The round's fields are shared, so a
 * pool can serve one run_tasks call at a time.
 */
#include "worker_pool.h"

#include <sched.h>

#include <algorithm>

#include "cpu_quota.h"

namespace phasing {

namespace {

// Takes and runs tasks of the current round until none is left.
void work_on_round(worker_pool& pool, std::unique_lock<std::mutex>& guard) {
    // Entered and left with the lock held; it is released only while a task runs, so the counters
    // and failures change under the lock.
    while (pool.next < pool.count) {
        const size_t i = pool.next++;
        const std::function<void(size_t)>& task = *pool.task;
        guard.unlock();
        std::exception_ptr failure;
        try {
            task(i);
        } catch (...) {
            failure = std::current_exception();
        }
        guard.lock();
        if (failure) pool.failures[i] = failure;
        if (++pool.finished == pool.count) pool.done.notify_all();
    }
}

void helper_loop(worker_pool& pool) {
    std::unique_lock<std::mutex> guard(pool.lock);
    size_t seen = 0;
    for (;;) {
        // The round number, not the notification, decides: a helper that wakes late finds no index
        // left and goes back to sleep.
        pool.wake.wait(guard, [&] { return pool.stop || pool.round != seen; });
        if (pool.stop) return;
        seen = pool.round;
        work_on_round(pool, guard);
    }
}

void stop_helpers(worker_pool& pool) {
    {
        std::lock_guard<std::mutex> guard(pool.lock);
        // Set under the lock, so that a helper between its check and its sleep cannot miss it.
        pool.stop = true;
    }
    pool.wake.notify_all();
    for (auto& thread : pool.threads) thread.join();
}

}  // namespace

worker_pool::worker_pool(unsigned thread_count) {
    try {
        threads.reserve(thread_count);
        // The caller is the first thread, so 4 threads mean 3 helpers.
        for (unsigned t = 1; t < thread_count; ++t)
            threads.push_back(start_thread(helper_loop, std::ref(*this)));
    } catch (...) {
        // The helpers started so far end before the failure goes on.
        stop_helpers(*this);
        throw;
    }
}

worker_pool::~worker_pool() { stop_helpers(*this); }

void run_tasks(worker_pool& pool, size_t count, const std::function<void(size_t)>& task) {
    // Without helpers, the remaining tasks still run after a failure, and the lowest-numbered
    // failure is thrown, as in a pooled round.
    if (pool.threads.empty() || count <= 1) {
        std::exception_ptr first_failure;
        for (size_t i = 0; i < count; ++i) {
            try {
                task(i);
            } catch (...) {
                if (!first_failure) first_failure = std::current_exception();
            }
        }
        if (first_failure) std::rethrow_exception(first_failure);
        return;
    }
    std::unique_lock<std::mutex> guard(pool.lock);
    pool.task = &task;
    pool.count = count;
    pool.next = 0;
    pool.finished = 0;
    pool.failures.assign(count, nullptr);
    ++pool.round;
    // As many helpers as tasks beyond the caller's own: a round of few tasks
    // on a large pool wakes no more threads than can take one.
    for (size_t woken = 1; woken < count && woken <= pool.threads.size(); ++woken)
        pool.wake.notify_one();
    work_on_round(pool, guard);
    pool.done.wait(guard, [&] { return pool.finished == pool.count; });
    pool.task = nullptr;
    const std::vector<std::exception_ptr> failures = std::move(pool.failures);
    pool.count = 0;
    guard.unlock();
    for (const auto& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

void run_tasks(size_t count, unsigned threads, const std::function<void(size_t)>& task) {
    worker_pool pool(static_cast<unsigned>(std::min<size_t>(threads, count)));
    run_tasks(pool, count, task);
}

unsigned available_processors() {
    unsigned count = 0;
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        count = static_cast<unsigned>(CPU_COUNT(&set));
    if (count == 0) count = std::thread::hardware_concurrency();
    if (count == 0) count = 1;
    // The quota can only lower the count: 8 processors with a limit of 2 give 2.
    const auto quota = cgroup_cpu_limit();
    return quota && *quota < count ? *quota : count;
}

}  // namespace phasing
