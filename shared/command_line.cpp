/*
 * Turns the arguments into a command_line by way of one table of options. parse_command_line sorts
 * each argument into positional or option, find_option looks the option up and splits off a value
 * written into it, and the table entry's apply function checks the value and stores it. A bad
 * value or an unknown option throws at once, even when --help is also given. The options that
 * --gather cannot go with are checked after the loop, so their order does not matter.
 */
#include "command_line.h"

#include <cstdio>

#include "characters.h"
#include "fatal_error.h"
#include "standard_output.h"
#include "worker_pool.h"

namespace phasing {

// Builds the value digit by digit and stops as soon as it passes largest, which keeps the
// arithmetic from overflowing as long as largest is well below the type's limit. With hex allowed,
// "0xF0C" goes 15, 240, 3852. Signs and blanks are no digits, so they give -1.
long long option_number(const std::string& text, long long largest, bool hex) {
    // Needing more than two characters makes a bare "0x" decimal text, which fails at the x.
    const bool is_hex = hex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const size_t start = is_hex ? 2 : 0;
    if (text.size() <= start) return -1;
    long long value = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        int digit = -1;
        if (is_digit(c)) digit = c - '0';
        else if (is_hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (is_hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return -1;
        value = value * (is_hex ? 16 : 10) + digit;
        if (value > largest) return -1;
    }
    return value;
}

namespace {

// least must be 0 or more, so that the -1 of option_number falls below it and one test catches
// both bad text and values out of range. For --threads, "0" is below 1, and "5000" passes 4096 and
// comes back as -1.
long long checked(const std::string& text, long long least, long long largest, bool hex,
                  const char* message_text) {
    const long long value = option_number(text, largest, hex);
    if (value < least) throw fatal_error(message_text);
    return value;
}

part_choice part_option(const std::string& text) {
    const auto part = parse_part_choice(text);
    if (!part) throw fatal_error(message::invalid_part);
    return *part;
}

// no_value may be null only where takes_value is false, since parse_command_line throws it when
// the value is missing. Options without a value get an empty one in apply.
struct option_spec {
    const char* name;        // the long form, "--threads"
    char letter;             // the short form's letter, or 0
    bool takes_value;
    const char* no_value;    // the message when the value is missing
    void (*apply)(command_line& line, const std::string& value);
};

const option_spec options[] = {
    {"--threads", 't', true, message::invalid_threads,
     [](command_line& line, const std::string& value) {
         line.threads = static_cast<unsigned>(checked(value, 1, 4096, false, message::invalid_threads));
     }},
    {"--table", 0, true, message::no_table_file,
     [](command_line& line, const std::string& value) {
         // "--table=" counts as having a value, so the empty name is caught here.
         if (value.empty()) throw fatal_error(message::no_table_file);
         line.table_path = value;
     }},
    {"--summary", 0, false, nullptr,
     [](command_line& line, const std::string&) { line.summary = true; }},
    {"--min-mapq", 0, true, message::invalid_min_mapq,
     [](command_line& line, const std::string& value) {
         line.filter.min_mapq = static_cast<int32_t>(checked(value, 0, 255, false, message::invalid_min_mapq));
     }},
    {"--exclude-flags", 0, true, message::invalid_flags,
     [](command_line& line, const std::string& value) {
         line.filter.exclude_flags = static_cast<uint32_t>(checked(value, 0, 0xFFFF, true, message::invalid_flags));
     }},
    {"--reference", 'T', true, message::no_reference_file,
     [](command_line& line, const std::string& value) {
         if (value.empty()) throw fatal_error(message::no_reference_file);
         line.reference = value;
     }},
    {"--part", 0, true, message::invalid_part,
     [](command_line& line, const std::string& value) { line.part = part_option(value); }},
    {"--gather", 0, false, nullptr,
     [](command_line& line, const std::string&) { line.gather = true; }},
    {"--help", 'h', false, nullptr, [](command_line& line, const std::string&) { line.help = true; }},
    {"--version", 0, false, nullptr,
     [](command_line& line, const std::string&) { line.version = true; }},
};

}  // namespace

// Written by hand, not built from the options table, so a new or changed option needs its lines
// here too.
std::string options_usage(const std::string& gather_order) {
    return "Options (anywhere among the arguments; \"--\" ends them):\n"
           "  --threads N, -t N      threads to use (default: all available processors)\n"
           "  --table FILE           also write a table naming the site, change and\n"
           "                         samples of every line\n"
           "  --summary              print a summary of the run on stderr\n"
           "  --min-mapq Q           leave out reads of mapping quality below Q\n"
           "  --exclude-flags FLAGS  leave out reads with any of these flag bits\n"
           "                         (decimal or 0x hex, e.g. 0xF0C)\n"
           "  --part K/M             compute only part K of M of the run (its chromosomes)\n"
           "  --gather               join parts: PART_PREFIX.gen and PART_PREFIX.listing\n"
           "                         (a part's stdout), " + gather_order + ", into PREFIX.gen\n"
           "                         and stdout\n"
           "  --reference FILE, -T FILE\n"
           "                         FASTA reference of CRAM files (default: found\n"
           "                         through REF_PATH, REF_CACHE or the header, never\n"
           "                         downloaded)\n"
           "  --help, -h             print this text; --version prints the version\n"
           "\n"
           "Writes PREFIX.gen and prints the tally listing of its lines on stdout.\n";
}

namespace {

// "--" is not positional here, so parse_command_line can still see it as the end of the options;
// an empty argument is.
bool is_positional(const std::string& argument) {
    return argument.size() < 2 || argument[0] != '-' || is_digit(argument[1]);
}

// The option an argument names, with any value written into it: "--name",
// "--name=value", "-x" or "-xvalue".
const option_spec* find_option(const std::string& argument, bool& has_value, std::string& value) {
    has_value = false;
    for (const auto& option : options) {
        const std::string name = option.name;
        if (argument == name) return &option;
        // Comparing the "=" as well keeps "--tables=x" from matching "--table".
        if (option.takes_value && argument.compare(0, name.size() + 1, name + "=") == 0) {
            has_value = true;
            value = argument.substr(name.size() + 1);
            return &option;
        }
        // A long option does not match here, as its second character is a hyphen.
        if (option.letter && argument.size() >= 2 && argument[0] == '-' && argument[1] == option.letter) {
            if (argument.size() == 2) return &option;
            // "-hx" is thus no form of -h and ends up as an unknown option.
            if (!option.takes_value) continue;
            has_value = true;
            value = argument.substr(2);
            return &option;
        }
    }
    return nullptr;
}

}  // namespace

command_line parse_command_line(int argc, char** argv, const std::string& program) {
    command_line line;
    line.threads = available_processors();
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (options_ended || is_positional(argument)) {
            line.positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        bool has_value = false;
        std::string value;
        const option_spec* option = find_option(argument, has_value, value);
        if (!option) throw fatal_error(message::unknown_option(argument, program));
        if (option->takes_value && !has_value) {
            if (i + 1 >= argc) throw fatal_error(option->no_value);
            // The next argument is taken whatever it looks like, even "--" or another option's
            // name; the extra step keeps the loop from reading it again.
            value = argv[++i];
        }
        // Each apply overwrites its field, so the last of a repeated option counts.
        option->apply(line, value);
    }
    // A gathering joins the parts' lines and listings only: a table or a
    // summary asked for would not be written.
    if (line.gather && line.part.count != 0) throw fatal_error(message::not_with_gather("--part"));
    if (line.gather && !line.table_path.empty()) throw fatal_error(message::not_with_gather("--table"));
    if (line.gather && line.summary) throw fatal_error(message::not_with_gather("--summary"));
    return line;
}

bool print_requested_info(const command_line& line, const std::string& usage,
                          const std::string& version) {
    // --help wins when both are given.
    if (!line.help && !line.version) return false;
    write_stdout(line.help ? usage : version);
    flush_stdout();
    return true;
}

}  // namespace phasing
