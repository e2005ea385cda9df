// Parallel work: tasks numbered 0 to count - 1 on a number of threads.
#pragma once
#include <cstddef>
#include <functional>

// Runs task(i) for every i, on up to `threads` threads (inline when 1), and
// waits for all. Tasks start in ascending order. If tasks throw, the
// exception of the lowest-numbered failing task is rethrown.
void run_tasks(size_t count, unsigned threads, const std::function<void(size_t)>& task);

// The number of processors this process may run on.
unsigned available_processors();
