// Parallel work: tasks numbered 0 to count - 1 on a number of threads.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "fatal_error.h"

namespace phasing {

// A thread running f(arguments...). When the system cannot start one (a
// limit on processes or memory), throws fatal_error with the message
// "Could not start threads (REASON).".
template <class Function, class... Arguments>
std::thread start_thread(Function&& f, Arguments&&... arguments) {
    try {
        return std::thread(std::forward<Function>(f), std::forward<Arguments>(arguments)...);
    } catch (const std::system_error& error) {
        throw fatal_error(message::start_threads(error.code().message()));
    }
}

// Threads kept for many rounds of tasks (one round per chromosome, say), so
// that a round costs no thread start.
struct worker_pool {
    std::vector<std::thread> threads;  // the helpers; the caller works too
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable done;
    const std::function<void(size_t)>* task = nullptr;
    size_t count = 0;
    size_t next = 0;      // next task to hand out
    size_t finished = 0;  // tasks of the round done
    size_t round = 0;
    bool stop = false;
    std::vector<std::exception_ptr> failures;

    explicit worker_pool(unsigned thread_count);
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;
    ~worker_pool();
};

// Runs task(i) for every i on the pool's threads and the caller's, and waits
// for all. Tasks start in ascending order. If tasks throw, the exception of
// the lowest-numbered failing task is rethrown.
void run_tasks(worker_pool& pool, size_t count, const std::function<void(size_t)>& task);

// The same on `threads` threads started for this round alone (inline when 1).
void run_tasks(size_t count, unsigned threads, const std::function<void(size_t)>& task);

// The number of processors this process may run on.
unsigned available_processors();

}  // namespace phasing
