#include "part_gather.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "fatal_error.h"
#include "output_file.h"
#include "standard_output.h"

namespace phasing {

namespace {

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string read_part_file(const std::string& path) {
    std::unique_ptr<std::FILE, file_closer> file(std::fopen(path.c_str(), "rb"));
    if (!file) throw error_with_reason(message::read_part, path, errno);
    std::string text;
    char buffer[1 << 16];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, got);
    if (std::ferror(file.get())) throw error_with_reason(message::read_part, path, errno);
    // A part's files end with a whole line and are text: anything else was
    // cut short or damaged, and gathered it would join or spoil lines.
    if (!text.empty() && text.back() != '\n')
        throw fatal_error(message::read_part, path + ": file ends inside a line");
    if (text.find('\0') != std::string::npos)
        throw fatal_error(message::read_part, path + ": damaged file (a NUL byte)");
    return text;
}

// The lines of `text`, each with its line feed (a last line may lack one).
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t newline = text.find('\n', start);
        const size_t end = newline == std::string::npos ? text.size() : newline + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// The arguments are PREFIX and the parts' prefixes; PREFIX.gen must not be
// one of the parts' files.
void check_arguments(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) throw fatal_error(message::wrong_arguments);
    std::vector<input_path> parts;
    for (size_t p = 1; p < arguments.size(); ++p)
        for (const char* ending : {".gen", ".listing"})
            parts.push_back({arguments[p] + ending, arguments[p] + ending});
    check_not_an_input(arguments[0] + ".gen", parts);
}

void write_gathered(const std::string& prefix, const std::string& lines,
                    const std::string& listing) {
    output_file output;
    create_output_file(output, prefix + ".gen");
    write_output(output, lines);
    write_stdout(listing);
    flush_stdout();
    close_output_file(output);
}

}  // namespace

void gather_in_part_order(const std::vector<std::string>& arguments) {
    check_arguments(arguments);
    std::string lines;
    std::string listing;
    for (size_t p = 1; p < arguments.size(); ++p) {
        lines += read_part_file(arguments[p] + ".gen");
        listing += read_part_file(arguments[p] + ".listing");
    }
    write_gathered(arguments[0], lines, listing);
}

void gather_by_key(const std::vector<std::string>& arguments) {
    check_arguments(arguments);
    struct keyed_line {
        std::string key;
        std::string line;
        std::string listing;
    };
    std::vector<keyed_line> all;
    for (size_t p = 1; p < arguments.size(); ++p) {
        const auto lines = lines_of(read_part_file(arguments[p] + ".gen"));
        auto listing = lines_of(read_part_file(arguments[p] + ".listing"));
        if (lines.size() != listing.size()) throw fatal_error(message::part_files_differ(arguments[p]));
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string key = listing[i].substr(0, listing[i].find_first_of("\t\n"));
            all.push_back({std::move(key), lines[i], std::move(listing[i])});
        }
    }
    // Within a part the lines are in key order already; a stable sort keeps
    // them so and merges the parts.
    std::stable_sort(all.begin(), all.end(),
                     [](const keyed_line& a, const keyed_line& b) { return a.key < b.key; });
    std::string lines;
    std::string listing;
    for (size_t i = 0; i < all.size(); ++i) {
        if (i > 0 && all[i].key == all[i - 1].key) throw fatal_error(message::parts_overlap(all[i].key));
        lines += all[i].line;
        listing += all[i].listing;
    }
    write_gathered(arguments[0], lines, listing);
}

}  // namespace phasing
