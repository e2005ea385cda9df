#include "standard_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "fatal_error.h"

namespace phasing {

void open_closed_standard_descriptors() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor: this one, as those below it are open.
        const int opened = open("/dev/null", O_RDONLY);
        if (opened == descriptor) continue;
        if (opened >= 0) close(opened);
        throw fatal_error(message::write_stdout);
    }
}

namespace {
text_fingerprint written_to_stdout;  // written on the main thread only
}  // namespace

void write_stdout(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        throw fatal_error(message::write_stdout);
    written_to_stdout.add(text);
}

const text_fingerprint& stdout_fingerprint() { return written_to_stdout; }

void flush_stdout() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) throw fatal_error(message::write_stdout);
}

}  // namespace phasing
