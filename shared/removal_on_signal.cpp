#include "removal_on_signal.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace phasing {

namespace {

// The signals that end a process by default and that others send it: a
// user (SIGINT), a cluster's scheduler at a time limit or as a warning
// before one (SIGTERM, SIGUSR1, SIGUSR2, SIGXCPU), a closed terminal or
// pipe, a timer, a file size limit.
const int termination_signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE,   SIGUSR1,
                                   SIGUSR2, SIGXCPU, SIGXFSZ, SIGALRM, SIGVTALRM};
// A crash removes them too. These get the handler only where none was set
// before (a sanitizer's stays), and are never held back.
const int crash_signals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};

// The paths the handler removes, a free place null. Each path is a copy of
// its own that stays to the end of the process, so a handler that has just
// read a pointer can still use it.
std::atomic<const char*> paths_to_remove[files_removed_on_signal];
std::vector<std::unique_ptr<char[]>>* const path_copies = new std::vector<std::unique_ptr<char[]>>;
static_assert(std::atomic<const char*>::is_always_lock_free, "the handler needs a lock-free pointer");

// Only async-signal-safe calls: unlink, sigaction, raise.
extern "C" void remove_and_end(int signal_number) {
    for (auto& place : paths_to_remove)
        if (const char* path = place.load()) unlink(path);
    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal_number, &fallback, nullptr);
    // Delivered with the default action once this handler returns.
    raise(signal_number);
}

sigset_t termination_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : termination_signals) sigaddset(&set, signal_number);
    return set;
}

// Sets the handler for `signal_number`, unless it was ignored, or, with
// `only_over_default`, unless any handler was set.
void install_handler(int signal_number, bool only_over_default) {
    struct sigaction previous;
    if (sigaction(signal_number, nullptr, &previous) != 0) return;
    const bool plain = !(previous.sa_flags & SA_SIGINFO);
    if (plain && previous.sa_handler == SIG_IGN) return;
    if (only_over_default && !(plain && previous.sa_handler == SIG_DFL)) return;
    struct sigaction handler;
    std::memset(&handler, 0, sizeof handler);
    handler.sa_handler = remove_and_end;
    handler.sa_mask = termination_set();
    sigaction(signal_number, &handler, nullptr);
}

void install_handlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (const int signal_number : termination_signals) install_handler(signal_number, false);
    for (const int signal_number : crash_signals) install_handler(signal_number, true);
}

}  // namespace

void remove_on_signal(const std::string& path) {
    install_handlers();
    for (auto& place : paths_to_remove) {
        if (place.load()) continue;
        path_copies->emplace_back(new char[path.size() + 1]);
        std::memcpy(path_copies->back().get(), path.c_str(), path.size() + 1);
        place.store(path_copies->back().get());
        return;
    }
    throw std::length_error("too many files to remove on a signal");
}

void stop_removing_on_signal(const std::string& path) {
    for (auto& place : paths_to_remove) {
        const char* registered = place.load();
        if (registered && path == registered) {
            place.store(nullptr);
            return;
        }
    }
}

signals_held::signals_held() {
    const sigset_t set = termination_set();
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

signals_held::~signals_held() {
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

}  // namespace phasing
