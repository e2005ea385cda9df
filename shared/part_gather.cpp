#include "part_gather.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>

#include "fatal_error.h"
#include "output_file.h"
#include "part_identity.h"
#include "standard_output.h"
#include "text_fingerprint.h"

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

// A part's files, read: its lines, its listing and what its .part file
// says, if it has one.
struct part_files {
    std::string prefix;
    std::string lines;
    std::string listing;
    std::optional<part_identity> identity;
    uint32_t number = 0;  // the identity's part number, 0 without one
};

// The part's .part file, or nothing when there is none.
std::optional<part_identity> read_identity(const std::string& prefix) {
    const std::string path = prefix + ".part";
    struct stat info;
    if (stat(path.c_str(), &info) != 0 && errno == ENOENT) return std::nullopt;
    const auto identity = parse_part_identity(read_part_file(path));
    if (!identity) throw fatal_error(message::read_part, path + ": damaged file (not a part's line)");
    return identity;
}

// The arguments are PREFIX and the parts' prefixes. Neither PREFIX.gen nor
// the standard output (a regular file) may be one of the parts' files: the
// shell emptied the latter before the gathering began.
std::vector<part_files> read_parts(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2) throw fatal_error(message::wrong_arguments);
    std::vector<input_path> inputs;
    for (size_t p = 1; p < arguments.size(); ++p)
        for (const char* ending : {".gen", ".listing", ".part"})
            inputs.push_back({arguments[p] + ending, arguments[p] + ending});
    check_not_an_input(arguments[0] + ".gen", inputs);
    check_stdout_not_an_input(inputs);
    std::vector<part_files> parts;
    size_t identified = 0;
    for (size_t p = 1; p < arguments.size(); ++p) {
        part_files part{arguments[p], read_part_file(arguments[p] + ".gen"),
                        read_part_file(arguments[p] + ".listing"), std::nullopt};
        part.identity = read_identity(part.prefix);
        if (part.identity) {
            ++identified;
            part.number = part.identity->number;
        }
        parts.push_back(std::move(part));
    }
    // Parts of an earlier version have no .part file; all or none must.
    if (identified > 0 && identified < parts.size())
        for (const auto& part : parts)
            if (!part.identity) throw error_with_reason(message::read_part, part.prefix + ".part", ENOENT);
    return parts;
}

// Checks that the parts are each part of one run once, and puts them in
// part order; parts without .part files stay as given, with a warning.
void check_parts(std::vector<part_files>& parts, const std::string& program) {
    for (const auto& part : parts) {
        if (!part.identity) {
            print_error_line(
                "Warning: the parts have no .part files; that they make up one whole run is not checked.");
            return;
        }
        if (part.identity->program != program)
            throw fatal_error(message::part_of_other_program(part.prefix, program));
    }
    const part_identity& first = *parts[0].identity;
    for (const auto& part : parts)
        if (part.identity->run != first.run || part.identity->count != first.count)
            throw fatal_error(message::part_of_other_run(part.prefix, parts[0].prefix));
    for (const auto& part : parts) {
        text_fingerprint lines;
        text_fingerprint listing;
        lines.add(part.lines);
        listing.add(part.listing);
        if (lines.hex() != part.identity->lines || listing.hex() != part.identity->listing)
            throw fatal_error(message::part_files_not_written(part.prefix));
    }
    const uint32_t count = first.count;
    std::stable_sort(parts.begin(), parts.end(),
                     [](const part_files& a, const part_files& b) { return a.number < b.number; });
    for (size_t p = 1; p < parts.size(); ++p)
        if (parts[p].number == parts[p - 1].number)
            throw fatal_error(message::part_given_twice(parts[p].number, count, parts[p - 1].prefix,
                                                        parts[p].prefix));
    for (uint32_t k = 1; k <= count; ++k)
        if (k > parts.size() || parts[k - 1].number != k) throw fatal_error(message::part_missing(k, count));
}

// Each listing line belongs to the .gen line at its place.
void check_line_counts(const part_files& part) {
    if (std::count(part.lines.begin(), part.lines.end(), '\n') !=
        std::count(part.listing.begin(), part.listing.end(), '\n'))
        throw fatal_error(message::part_files_differ(part.prefix));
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
    std::vector<part_files> parts = read_parts(arguments);
    check_parts(parts, "linkphase");
    std::string lines;
    std::string listing;
    for (const auto& part : parts) {
        check_line_counts(part);
        lines += part.lines;
        listing += part.listing;
    }
    write_gathered(arguments[0], lines, listing);
}

void gather_by_key(const std::vector<std::string>& arguments) {
    std::vector<part_files> parts = read_parts(arguments);
    check_parts(parts, "blockphase");
    struct keyed_line {
        std::string key;
        std::string line;
        std::string listing;
    };
    std::vector<keyed_line> all;
    for (const auto& part : parts) {
        check_line_counts(part);
        const auto lines = lines_of(part.lines);
        auto listing = lines_of(part.listing);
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
