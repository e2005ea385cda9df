#include "removal_on_signal.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

namespace phasing {

namespace {

const int termination_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The path the handler removes. Each path is a copy of its own that stays
// to the end of the process, so a handler that has just read the pointer
// can still use it.
std::atomic<const char*> path_to_remove{nullptr};
std::vector<std::unique_ptr<char[]>>* const path_copies = new std::vector<std::unique_ptr<char[]>>;
static_assert(std::atomic<const char*>::is_always_lock_free, "the handler needs a lock-free pointer");

// Only async-signal-safe calls: unlink, sigaction, raise.
extern "C" void remove_and_end(int signal_number) {
    if (const char* path = path_to_remove.load()) unlink(path);
    struct sigaction fallback;
    std::memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal_number, &fallback, nullptr);
    // Delivered with the default action once this handler returns.
    raise(signal_number);
}

void install_handlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (const int signal_number : termination_signals) {
        struct sigaction previous;
        if (sigaction(signal_number, nullptr, &previous) != 0) continue;
        if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) continue;
        struct sigaction handler;
        std::memset(&handler, 0, sizeof handler);
        handler.sa_handler = remove_and_end;
        sigemptyset(&handler.sa_mask);
        for (const int other : termination_signals) sigaddset(&handler.sa_mask, other);
        sigaction(signal_number, &handler, nullptr);
    }
}

sigset_t termination_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : termination_signals) sigaddset(&set, signal_number);
    return set;
}

}  // namespace

void remove_on_signal(const std::string& path) {
    install_handlers();
    path_copies->emplace_back(new char[path.size() + 1]);
    std::memcpy(path_copies->back().get(), path.c_str(), path.size() + 1);
    path_to_remove.store(path_copies->back().get());
}

void stop_removing_on_signal() {
    path_to_remove.store(nullptr);
}

signals_held::signals_held() {
    const sigset_t set = termination_set();
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

signals_held::~signals_held() {
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

}  // namespace phasing
