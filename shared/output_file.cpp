#include "output_file.h"

#include "fatal_error.h"

output_file::~output_file() {
    if (handle) std::fclose(handle);
}

void create_output_file(output_file& file, const std::string& path) {
    file.handle = std::fopen(path.c_str(), "w");
    if (!file.handle) throw fatal_error(message::open_output);
}

void write_output(output_file& file, const std::string& text) {
    if (text.empty()) return;
    if (std::fwrite(text.data(), 1, text.size(), file.handle) != text.size())
        throw fatal_error(message::write_output);
}

void flush_output(output_file& file) {
    if (std::fflush(file.handle) != 0 || std::ferror(file.handle))
        throw fatal_error(message::write_output);
}

void close_output_file(output_file& file) {
    std::FILE* handle = file.handle;
    file.handle = nullptr;
    const bool failed = std::ferror(handle) != 0;
    if (std::fclose(handle) != 0 || failed) throw fatal_error(message::write_output);
}

void write_stdout(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}
