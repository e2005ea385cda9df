// Runs of the built programs under unusual conditions: a standard output
// that fails or is closed, a closed standard error, a signal ignored from the
// start, and runs in the background that a test stops with a signal.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "program_run.h"

struct run_setup {
    enum class output { captured, full_device, closed, broken_pipe };
    output out = output::captured;
    bool close_stderr = false;  // then the result's `err` stays empty
    bool full_stderr = false;   // standard error on /dev/full; `err` stays empty
    int ignored_signal = 0;     // a signal the program starts with ignored
};

// Runs `binary` as set up and waits for it; a program ended by signal S has
// status 128 + S.
program_result run_binary_set_up(const std::string& binary, const std::vector<std::string>& arguments,
                                 const run_setup& setup);

struct started_program {
    pid_t pid = -1;
    std::string out_path;
    std::string err_path;
};

// Starts `binary` in the background, its streams captured as run_binary does.
started_program start_binary(const std::string& binary, const std::vector<std::string>& arguments,
                             const run_setup& setup = {});
// Waits for it to end.
program_result wait_for(started_program& program);
// Waits for it to end after a signal, while it may wait to open the named
// pipe `fifo` for reading: a program built with the thread sanitizer takes
// a signal that comes in such an open only once the open returns, so after
// a second a writer opens the pipe and closes it again, which lets it return.
program_result wait_for_signalled(started_program& program, const std::string& fifo);

// The names in `folder` that begin with `prefix`.
std::vector<std::string> names_starting_with(const std::string& folder, const std::string& prefix);

// Waits up to ten seconds for a name in `folder` that begins with `prefix`;
// false when none came.
bool wait_for_name(const std::string& folder, const std::string& prefix);
