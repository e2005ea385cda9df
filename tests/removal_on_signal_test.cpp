// Files registered for removal go when a termination signal or a crash ends
// the process, all of them (a run's output file and its table), and a file
// no longer registered stays. Each case runs in a child process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "program_run.h"
#include "removal_on_signal.h"

namespace {

using phasing::remove_on_signal;
using phasing::stop_removing_on_signal;

// The signal that ended the child, or -1 when it exited. It ends by
// `signal_number`, or by abort() for SIGABRT.
int run_child(const std::string& first, const std::string& second, bool keep_first,
              int signal_number) {
    const pid_t child = fork();
    if (child == 0) {
        const struct rlimit no_core = {0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        remove_on_signal(first);
        remove_on_signal(second);
        if (keep_first) stop_removing_on_signal(first);
        if (signal_number == SIGABRT) std::abort();
        raise(signal_number);
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -2;
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

}  // namespace

TEST(removal_on_signal, takes_every_registered_file_and_no_other) {
    const struct {
        const char* name;
        bool keep_first;
        int signal_number;
    } cases[] = {
        {"SIGTERM", false, SIGTERM},
        {"SIGTERM, the first no longer registered", true, SIGTERM},
        {"a scheduler's warning (SIGUSR1)", false, SIGUSR1},
        {"a CPU time limit (SIGXCPU)", false, SIGXCPU},
        {"a crash (abort)", false, SIGABRT},
    };
    // Handlers are the process's: a signal ignored from the start stays so.
    for (const auto& c : cases) {
        struct sigaction current;
        ASSERT_EQ(sigaction(c.signal_number, nullptr, &current), 0);
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN)
            GTEST_SKIP() << "started with " << c.name << " ignored";
    }
    scratch_dir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string first = dir.file("out.gen.tmp.A");
        const std::string second = dir.file("table.tsv.tmp.B");
        write_file(first, "gen\n");
        write_file(second, "table\n");
        EXPECT_EQ(run_child(first, second, c.keep_first, c.signal_number), c.signal_number);
        EXPECT_EQ(file_exists(first), c.keep_first);
        EXPECT_FALSE(file_exists(second));
    }
}
