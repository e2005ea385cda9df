// The progress line: drawn on standard error only when that is a terminal,
// redrawn in place and erased at the end, so that a terminal is left clean.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fault_fixtures.h"

namespace {

// Runs the program with standard error on a pseudo-terminal; returns what
// the terminal showed, and the exit status.
std::pair<std::string, int> run_on_terminal(const program_under_test& program,
                                            const std::vector<std::string>& positional) {
    int master = -1;
    int terminal = -1;
    if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) return {"openpty failed", -1};
    const pid_t child = fork();
    if (child == 0) {
        const int null_out = open("/dev/null", O_WRONLY);
        dup2(null_out, 1);
        dup2(terminal, 2);
        close(master);
        std::vector<std::string> arguments = positional;
        arguments.insert(arguments.end(), program.extra_arguments.begin(),
                         program.extra_arguments.end());
        std::vector<char*> argv{const_cast<char*>(program.binary.c_str())};
        for (auto& argument : arguments) argv.push_back(&argument[0]);
        argv.push_back(nullptr);
        execv(program.binary.c_str(), argv.data());
        _exit(127);
    }
    close(terminal);
    std::string shown;
    char buffer[4096];
    for (;;) {  // until the program's end closes the terminal (EIO)
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) break;
        shown.append(buffer, static_cast<size_t>(got));
    }
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    return {shown, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace

TEST(progress_line, is_drawn_on_a_terminal_and_erased_at_the_end) {
    scratch_dir dir;
    const example_run example(dir);
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        const auto [shown, status] =
            run_on_terminal(program, {example.sites, example.bam_list, "2", "100", dir.file("tty")});
        EXPECT_EQ(status, 0) << shown;
        EXPECT_NE(shown.find("\r\033[Kchr1: "), std::string::npos) << shown;
        EXPECT_NE(shown.find(" of 4 sites, "), std::string::npos) << shown;
        // Erased, then the summary (printed on a terminal without being asked).
        const size_t erased = shown.rfind("\r\033[K");
        ASSERT_NE(erased, std::string::npos) << shown;
        EXPECT_EQ(shown.compare(erased + 4, program.name.size() + 9, program.name + " summary:"), 0)
            << shown;
        EXPECT_NE(shown.find("elapsed time: ", erased), std::string::npos) << shown;
        EXPECT_EQ(read_file(dir.file("tty.gen")), example_gen);

        // Not a terminal: nothing of it.
        const program_result plain = example.run(program);
        EXPECT_EQ(plain.err, "");
    }
}

TEST(progress_line, gives_way_to_a_message_on_a_terminal) {
    scratch_dir dir;
    const example_run example(dir);
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        const auto [shown, status] = run_on_terminal(
            program, {example.sites, example.bam_list, "2", "100", dir.file("no/such/out")});
        EXPECT_EQ(status, 1);
        // The line is erased first, before each message line; the terminal
        // turns the newline into CR LF.
        EXPECT_EQ(shown, "\r\033[K" + dir.file("no/such/out.gen") +
                             ": No such file or directory\r\n\r\033[KCould not open output file.\r\n");
    }
}
