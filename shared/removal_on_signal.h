// Temporary files that a termination signal (SIGINT, SIGTERM, SIGHUP,
// SIGPIPE, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGALRM, SIGVTALRM) removes
// before the program ends the way that signal ends it.
// A signal the program was started with ignored stays ignored. A crash
// (SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL) removes them too, where no
// other handler of that signal was set.
#pragma once
#include <signal.h>

#include <cstddef>
#include <string>

namespace phasing {

// The most files registered at once: a run writes its output file, its
// table and a part's .part file through temporary files.
constexpr size_t files_removed_on_signal = 4;

// From now on a termination signal removes `path` too. Registrations are
// made on one thread; with `files_removed_on_signal` files registered
// already, it throws std::length_error.
void remove_on_signal(const std::string& path);
// A termination signal no longer removes `path`.
void stop_removing_on_signal(const std::string& path);

// Holds back the termination signals while it lives, so that a file and its
// registration above come into being together.
class signals_held {
public:
    signals_held();
    ~signals_held();
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;

private:
    sigset_t saved_;  // the mask before
};

}  // namespace phasing
