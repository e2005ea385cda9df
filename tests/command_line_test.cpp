// The command line: options anywhere, their forms, "--", negative numbers as
// positional arguments, and the messages of options that do not do.
#include <gtest/gtest.h>

#include "command_line.h"
#include "fatal_error.h"

using namespace phasing;

namespace {

// The list is taken by value because the program name goes in front and argv points into its
// strings. The pointers are collected after the insertion, which may move the strings.
command_line parsed(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "linkphase");
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(&argument[0]);
    return parse_command_line(static_cast<int>(argv.size()), argv.data(), "linkphase");
}

// Gives the message of the fatal_error, or "no failure" when parsing succeeds, so an argument
// wrongly accepted shows up as a differing text. Other exceptions pass through and fail the test.
std::string failure(const std::vector<std::string>& arguments) {
    try {
        parsed(arguments);
    } catch (const fatal_error& error) {
        return error.what();
    }
    return "no failure";
}

// What has to remain once the options are taken out. The two BAM names are one argument with a
// space in it, which must not be split.
const std::vector<std::string> five = {"sites", "a.bam b.bam", "2", "100", "out"};

}  // namespace

TEST(command_line, options_stand_anywhere_in_every_form) {
    // The thread count differs from case to case, so a value that was not read cannot pass for
    // another's. In the third case -t takes the 4 alone and leaves the 2 after it as a positional
    // argument.
    const struct {
        std::vector<std::string> arguments;
        unsigned threads;
    } cases[] = {
        {{"--threads", "2", "sites", "a.bam b.bam", "2", "100", "out"}, 2},
        {{"sites", "a.bam b.bam", "2", "100", "out", "--threads", "3"}, 3},
        {{"sites", "a.bam b.bam", "-t", "4", "2", "100", "out"}, 4},
        {{"sites", "a.bam b.bam", "2", "-t5", "100", "out"}, 5},
        {{"--threads=6", "sites", "a.bam b.bam", "2", "100", "out"}, 6},
        {{"-t", "1", "sites", "a.bam b.bam", "2", "100", "out", "-t", "7"}, 7},  // the last one holds
    };
    for (const auto& c : cases) {
        const command_line line = parsed(c.arguments);
        EXPECT_EQ(line.threads, c.threads) << c.arguments[0];
        EXPECT_EQ(line.positional, five) << c.arguments[0];
    }
}

TEST(command_line, values_of_the_other_options) {
    // --summary takes no value: the 2 behind it has to stay among the five positional arguments.
    const command_line line =
        parsed({"sites", "--table", "t.tsv", "a.bam b.bam", "--summary", "2", "--min-mapq=20",
                "100", "--exclude-flags", "0xF0C", "out", "-T", "ref.fa"});
    EXPECT_EQ(line.positional, five);
    EXPECT_EQ(line.table_path, "t.tsv");
    EXPECT_TRUE(line.summary);
    EXPECT_EQ(line.filter.min_mapq, 20);
    EXPECT_EQ(line.filter.exclude_flags, 0xF0Cu);
    EXPECT_EQ(line.reference, "ref.fa");
    // Flags are read as decimal too. These short lines also show that parsing itself does not
    // insist on five positional arguments.
    EXPECT_EQ(parsed({"--exclude-flags", "1024"}).filter.exclude_flags, 1024u);
    EXPECT_EQ(parsed({"-Tref.fa"}).reference, "ref.fa");
    EXPECT_EQ(parsed({"--reference=r.fa"}).reference, "r.fa");
    // Off unless asked for.
    const command_line plain = parsed(five);
    EXPECT_EQ(plain.filter.min_mapq, 0);
    EXPECT_EQ(plain.filter.exclude_flags, 0u);
    EXPECT_FALSE(plain.summary);
    EXPECT_EQ(plain.table_path, "");
    // Without the option the number is not fixed here, only that it is at least one.
    EXPECT_GE(plain.threads, 1u);
}

TEST(command_line, negative_numbers_dash_and_arguments_after_double_dash_are_positional) {
    EXPECT_EQ(parsed({"sites", "-", "-1", "-100", "out"}).positional,
              (std::vector<std::string>{"sites", "-", "-1", "-100", "out"}));
    // The first "--" ends the options and is dropped itself; --table and -t behind it are plain
    // arguments, and the 2 before it still belongs to --threads.
    EXPECT_EQ(parsed({"--threads", "2", "--", "--table", "-t", "x", "y", "z"}).positional,
              (std::vector<std::string>{"--table", "-t", "x", "y", "z"}));
    // Only the first "--" is special, a second one is kept.
    EXPECT_EQ(parsed({"--", "--"}).positional, std::vector<std::string>{"--"});
}

// An option's beginning, such as --thread, is not taken for the option, and a value given to
// --summary makes the whole argument unknown. A missing value gets the same message as a bad one.
// The -1 after --min-mapq is taken as its value and refused, not left as a positional argument,
// and -T is reported under its long name.
TEST(command_line, options_that_do_not_do) {
    const std::string unknown = "\nTry 'linkphase --help'.";
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"sites", "--thread", "2"}, "Unknown option: --thread." + unknown},
        {{"-x"}, "Unknown option: -x." + unknown},
        {{"--summary=yes"}, "Unknown option: --summary=yes." + unknown},
        {{"-hx"}, "Unknown option: -hx." + unknown},
        {{"--threads"}, "Invalid number of threads."},
        {{"--threads", "0"}, "Invalid number of threads."},
        {{"--threads=4097"}, "Invalid number of threads."},
        {{"-t", "2x"}, "Invalid number of threads."},
        {{"--threads="}, "Invalid number of threads."},
        {{"--min-mapq", "256"}, "Invalid minimum mapping quality."},
        {{"--min-mapq", "-1"}, "Invalid minimum mapping quality."},
        {{"--min-mapq"}, "Invalid minimum mapping quality."},
        {{"--exclude-flags", "0x10000"}, "Invalid flags."},
        {{"--exclude-flags", "0x"}, "Invalid flags."},
        {{"--exclude-flags", "12a"}, "Invalid flags."},
        {{"--table"}, "Option --table needs a file name."},
        {{"--table="}, "Option --table needs a file name."},
        {{"-T"}, "Option --reference needs a file name."},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.arguments), c.message) << c.arguments[0];
}

// The second argument is the largest number accepted, the third whether 0x forms are allowed.
// Since 0 is a valid result, -1 stands for every text refused.
TEST(command_line, option_numbers) {
    EXPECT_EQ(option_number("0", 255, false), 0);
    EXPECT_EQ(option_number("255", 255, false), 255);
    // Digits of either case and a leading zero are accepted: 0xF0C is 3852.
    EXPECT_EQ(option_number("0x0F0c", 0xFFFF, true), 0xF0C);
    EXPECT_EQ(option_number("0x10", 0xFFFF, false), -1);
    // More than 64 bits can hold: it has to be refused, not wrapped round to a small number.
    EXPECT_EQ(option_number("99999999999999999999999", 255, false), -1);
    // The strtol family would skip this space; here the text must start with a digit.
    EXPECT_EQ(option_number(" 5", 255, false), -1);
    EXPECT_EQ(option_number("", 255, false), -1);
}
