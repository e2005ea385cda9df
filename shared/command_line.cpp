#include "command_line.h"

#include "fatal_error.h"
#include "numbers.h"
#include "worker_pool.h"

namespace {

unsigned thread_count(const std::string& text) {
    bool digits = !text.empty();
    for (char c : text) digits = digits && c >= '0' && c <= '9';
    const auto value = digits ? parse_position(text.data(), text.data() + text.size())
                              : std::optional<int32_t>();
    if (!value || *value < 1 || *value > 4096) throw fatal_error(message::invalid_threads);
    return static_cast<unsigned>(*value);
}

}  // namespace

command_line parse_command_line(int argc, char** argv) {
    command_line line;
    line.threads = available_processors();
    int i = 1;
    if (i < argc) {
        const std::string first = argv[i];
        if (first == "--threads" || first == "-t") {
            if (i + 1 >= argc) throw fatal_error(message::invalid_threads);
            line.threads = thread_count(argv[i + 1]);
            i += 2;
        } else if (first.compare(0, 10, "--threads=") == 0) {
            line.threads = thread_count(first.substr(10));
            i += 1;
        }
    }
    line.positional.assign(argv + i, argv + argc);
    return line;
}
