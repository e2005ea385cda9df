// A temporary file that a termination signal (SIGINT, SIGTERM, SIGHUP,
// SIGPIPE) removes before the program ends the way that signal ends it.
// A signal the program was started with ignored stays ignored.
#pragma once
#include <signal.h>

#include <string>

namespace phasing {

// From now on a termination signal removes `path`; replaces an earlier path.
void remove_on_signal(const std::string& path);
// No file is removed on a signal any more.
void stop_removing_on_signal();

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
