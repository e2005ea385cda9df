/*
 * Forks a program with chosen standard streams and signal state, and later collects its exit
 * status and what it wrote. start_binary makes the capture files, forks and returns the pid with
 * the two paths, while the child goes through exec_set_up into exec_binary. A started_program is
 * then passed once to wait_for or wait_for_signalled, which reap the child and delete its files.
 * The last two functions look for names in a folder.
 */
#include "program_control.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace {

std::string take_file(const std::string& path) {
    std::string text = read_file(path);
    std::remove(path.c_str());
    return text;
}

// In the child: sets up the streams and the signals, then runs the program.
[[noreturn]] void exec_set_up(const std::string& binary, const std::vector<std::string>& arguments,
                              const run_setup& setup, int out_fd, int err_fd) {
    // The program starts from the default signal state, whatever the test
    // run was started with (a CI job may run with SIGINT or SIGHUP ignored
    // or held back), and only the setup's own signal ignored.
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(signal_number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Comes after the loop, which could otherwise reset it to the default. An ignored signal stays
    // ignored across execv.
    if (setup.ignored_signal != 0) signal(setup.ignored_signal, SIG_IGN);
    switch (setup.out) {
        case run_setup::output::captured:
            dup2(out_fd, 1);
            break;
        case run_setup::output::full_device: {
            const int full = open("/dev/full", O_WRONLY);
            // 125 marks a failed setup, apart from the 127 of exec_binary; _exit skips the exit
            // handlers and stdio buffers copied from the test process.
            if (full < 0) _exit(125);
            dup2(full, 1);
            close(full);
            break;
        }
        case run_setup::output::closed:
            close(1);
            break;
        // SIGPIPE has its default action here, so that write ends the program with status 128 + 13
        // = 141, unless ignored_signal is SIGPIPE: then the write fails with EPIPE.
        case run_setup::output::broken_pipe: {
            int ends[2];
            if (pipe(ends) != 0) _exit(125);
            dup2(ends[1], 1);
            close(ends[0]);  // nobody reads: the first write breaks the pipe
            close(ends[1]);
            break;
        }
    }
    if (setup.close_stderr) {
        close(2);
    } else if (setup.full_stderr) {
        // With standard output closed, this open may get descriptor 1; the close after dup2 frees
        // it again.
        const int full = open("/dev/full", O_WRONLY);
        if (full < 0) _exit(125);
        dup2(full, 2);
        close(full);
    } else {
        dup2(err_fd, 2);
    }
    close(out_fd);
    close(err_fd);
    exec_binary(binary, arguments);
}

}  // namespace

started_program start_binary(const std::string& binary, const std::vector<std::string>& arguments,
                             const run_setup& setup) {
    const capture_files files = make_capture_files();
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) exec_set_up(binary, arguments, setup, files.out_fd, files.err_fd);
    close(files.out_fd);
    close(files.err_fd);
    return {child, files.out_path, files.err_path};
}

program_result wait_for(started_program& program) {
    int wait_status = 0;
    waitpid(program.pid, &wait_status, 0);
    program.pid = -1;
    program_result result;
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    result.out = take_file(program.out_path);
    result.err = take_file(program.err_path);
    return result;
}

program_result wait_for_signalled(started_program& program, const std::string& fifo) {
    for (int tries = 0;; ++tries) {
        // Zeroed because waitid with WNOHANG also returns 0 while the program still runs; only a
        // matching si_pid means it has ended.
        siginfo_t info{};
        // WNOWAIT leaves the program to wait_for.
        if (waitid(P_PID, static_cast<id_t>(program.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == program.pid)
            break;
        // 100 sleeps of 10 ms make a second, in each round. O_NONBLOCK makes the open fail at once
        // when nobody is opening the pipe for reading, instead of blocking the test.
        if (tries == 100) {
            const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) close(writer);
            tries = 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return wait_for(program);
}

program_result run_binary_set_up(const std::string& binary, const std::vector<std::string>& arguments,
                                 const run_setup& setup) {
    started_program program = start_binary(binary, arguments, setup);
    return wait_for(program);
}

std::vector<std::string> names_starting_with(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    // A folder that cannot be opened counts as having no names, so wait_for_name can start before
    // it exists.
    if (!dir) return names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // A name shorter than the prefix compares unequal, as "ab" does to "abc"; an empty prefix
        // matches every name, "." and ".." included.
        if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
    }
    closedir(dir);
    return names;
}

bool wait_for_name(const std::string& folder, const std::string& prefix) {
    for (int tries = 0; tries < 1000; ++tries) {
        if (!names_starting_with(folder, prefix).empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
