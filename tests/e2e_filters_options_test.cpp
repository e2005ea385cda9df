// The opt-in read filters and the rules of the command line, end to end.
#include <gtest/gtest.h>

#include <functional>

#include "fault_fixtures.h"
#include "linkphase_reads.h"
#include "program_run.h"
#include "sam_text.h"

namespace {

// `text` with `change` applied to the tab-separated fields of every record.
std::string each_record(const std::string& text,
                        const std::function<void(std::vector<std::string>&)>& change) {
    // Walks the text line by line. Header lines and empty lines pass unchanged; each other line is
    // split at its tabs, handed to `change` and joined again. Every line comes out with a newline,
    // even a last one that lacked it.
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line[0] == '@') {
            out += line + "\n";
            continue;
        }
        std::vector<std::string> fields;
        size_t from = 0;
        // Runs once more than there are tabs, so empty fields are kept: a, nothing, b for two tabs
        // in a row. The last round takes the rest of the line and leaves before `from` could move
        // past a missing tab.
        while (true) {
            const size_t tab = line.find('\t', from);
            fields.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos) break;
            from = tab + 1;
        }
        // `change` indexes fields by SAM column from 0: 0 name, 1 flags, 3 position, 4 mapping
        // quality, 9 bases, 10 base qualities. A record needs all eleven mandatory columns for the
        // callers' indexes to stay in range.
        change(fields);
        std::string joined_fields;
        for (size_t i = 0; i < fields.size(); ++i) joined_fields += (i ? "\t" : "") + fields[i];
        out += joined_fields + "\n";
    }
    return out;
}

// Sample 1 of the example plus 8 read pairs showing AT, marked as
// duplicates and of mapping quality 5: unfiltered, sample 1 shows three
// haplotypes against sample 0's two, and the pair is rejected.
std::string sample1_with_duplicates() {
    return sample1_records() +
           each_record(two_site_records({{"AT", 8}}), [](std::vector<std::string>& fields) {
               // The prefix keeps these pairs from sharing names with the pairs of
               // sample1_records, which could make mates of unrelated reads.
               fields[0] = "dup" + fields[0];
               // The flags are decimal text. Setting the bit with OR leaves the pairing bits
               // alone; for example 67 becomes 1091.
               fields[1] = std::to_string(std::stoi(fields[1]) | 0x400);
               fields[4] = "5";
           });
}

}  // namespace

TEST(read_filters, leave_out_low_quality_or_flagged_reads_and_change_the_accepted_lines) {
    scratch_dir dir;
    make_bam(dir.file("s0.bam"), sam_header({"chr1"}) + sample0_records());
    make_bam(dir.file("s1.bam"), sam_header({"chr1"}) + sample1_with_duplicates());
    write_file(dir.file("sites"), example_sites);
    const std::string bams = dir.file("s0.bam") + " " + dir.file("s1.bam");
    // The added pairs have quality 5 and flag 0x400, so an option either removes them all, which
    // gives the example's own result, or leaves them all, which gives an empty one. 1024 is 0x400
    // in decimal; 0xF0C contains that bit among others and 0x200 does not.
    const struct {
        std::vector<std::string> options;
        bool accepted;
    } cases[] = {
        {{}, false},
        {{"--min-mapq", "5"}, false},  // below 5 is left out, 5 is not
        {{"--min-mapq", "6"}, true},
        {{"--min-mapq=20"}, true},
        {{"--exclude-flags", "0x400"}, true},
        {{"--exclude-flags", "1024"}, true},
        {{"--exclude-flags", "0xF0C"}, true},
        {{"--exclude-flags", "0x200"}, false},
    };
    for (const auto& program : programs_under_test()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(program.name + (c.options.empty() ? "" : " " + c.options[0] + " " + c.options.back()));
            program_under_test filtered = program;
            filtered.options = c.options;
            const program_result result = run_with(filtered, dir.file("sites"), bams, "2", "100", dir.file("out"));
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.out, c.accepted ? example_listing : "");
            EXPECT_EQ(read_file(dir.file("out.gen")), c.accepted ? example_gen : "");
        }
    }
}

// Secondary alignments without bases, as aligners write them, one base after
// each record of its name: they show nothing, and the reads they follow are
// counted as without them (they used to take those reads' places).
TEST(read_filters, secondary_alignments_without_bases_hide_no_read) {
    scratch_dir dir;
    const auto with_secondaries = [](const std::string& records) {
        // The copies keep name, CIGAR and remaining flags, so each one looks like another record
        // of the same read. A star in both columns is how SAM writes absent bases and qualities.
        const std::string copies = each_record(records, [](std::vector<std::string>& fields) {
            fields[1] = std::to_string(std::stoi(fields[1]) | 0x100);
            fields[3] = std::to_string(std::stoi(fields[3]) + 1);
            fields[9] = "*";
            fields[10] = "*";
        });
        return sam_header({"chr1"}) + records + copies;
    };
    make_bam(dir.file("s0.bam"), with_secondaries(sample0_records()));
    make_bam(dir.file("s1.bam"), with_secondaries(sample1_records()));
    write_file(dir.file("sites"), example_sites);
    const std::string bams = dir.file("s0.bam") + " " + dir.file("s1.bam");
    for (const auto& base : programs_under_test())
        for (const auto& program : with_thread_counts(base)) {
            SCOPED_TRACE(program.name);
            const program_result result = run_with(program, dir.file("sites"), bams, "2", "100", dir.file("out"));
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.out, example_listing);
            EXPECT_EQ(read_file(dir.file("out.gen")), example_gen);
        }
}

// A reader without an index stops at, and uses up, the first read after its
// region. A read left out by a filter is still that read: pool 0's query at
// 100 uses up the low-quality read at 500, so the AG read at 960 is there for
// pool 0's next query, at 1030, with the filter as without it.
TEST(read_filters, a_read_left_out_still_ends_the_region_of_the_reader_that_meets_it) {
    scratch_dir dir;
    const auto letters = [](char a, char b) { return site_letters{{1030, a}, {1040, b}}; };
    // Quality 3 is below the 20 used further down. Placed at 500, the read lies past the first
    // pair of sites at 100 and 110 and before the reads at 960, so it is the first one that pool
    // 0's reader meets after its region.
    const std::string low = each_record(first_mate_record("low", "chr1", 500, {}),
                                        [](std::vector<std::string>& fields) { fields[4] = "3"; });
    make_bam(dir.file("s0.bam"), sam_header({"chr1"}) + low +
                                     group_records("r", "chr1", 960, 1800,
                                                   {{5, letters('A', 'G'), {}}, {6, letters('A', 'T'), {}}}));
    make_bam(dir.file("s1.bam"), sam_header({"chr1"}) + low +
                                     group_records("r", "chr1", 960, 1800,
                                                   {{4, letters('A', 'G'), {}}, {7, letters('C', 'G'), {}}}));
    // Pairs 100/110, 1000/1010, 1010/1020, 1020/1030, 1030/1040 take pools
    // 0, 1, 2, 3, 0.
    write_file(dir.file("sites"), "chr1\t100\nchr1\t110\nchr1\t1000\nchr1\t1010\nchr1\t1020\nchr1\t1030\nchr1\t1040\n");
    // All three runs must agree. If the filter hid the read at 500 from the reader, pool 0 would
    // use up an AG read at 960 instead, and sample 0 would show AG {4} rather than AG {5}.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--min-mapq", "20"}, {"--threads", "1", "--min-mapq", "20"}}) {
        SCOPED_TRACE(options.empty() ? "unfiltered" : options.back());
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {dir.file("sites"), dir.file("s0.bam") + " " + dir.file("s1.bam"),
                                           "2", "100", dir.file("out")});
        const program_result result = run_binary(LINKPHASE_BINARY, arguments);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, "chr1:1030:1040\tAG {5} AT {6} \tAG {4} CG {7} \t\n");
        EXPECT_EQ(read_file(dir.file("out.gen")), "chr1:1030:1040\tAT\tCG\n");
    }
}

TEST(command_line_end_to_end, options_before_between_and_after_the_arguments) {
    scratch_dir dir;
    const example_run example(dir);
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        const std::vector<std::string> tail = program.extra_arguments;
        // `front` goes before all arguments, `middle` between the BAM list and the count, `back`
        // after the last one. `tail` holds the arguments one program takes beyond the five shared
        // ones and has to stay behind the output prefix.
        const auto arguments = [&](std::vector<std::string> front, std::vector<std::string> middle,
                                   std::vector<std::string> back) {
            std::vector<std::string> all = front;
            all.insert(all.end(), {example.sites, example.bam_list});
            all.insert(all.end(), middle.begin(), middle.end());
            all.insert(all.end(), {"2", "100", dir.file("out")});
            all.insert(all.end(), tail.begin(), tail.end());
            all.insert(all.end(), back.begin(), back.end());
            return all;
        };
        // The lines cover a value as a separate word, attached to the short form, and joined with
        // an equals sign. A -- with no option after it changes nothing. --summary and --table must
        // leave the listing and the .gen file as they are.
        for (const auto& line : {arguments({}, {}, {"--threads", "2"}), arguments({}, {"-t2"}, {}),
                                 arguments({"--threads=3", "--"}, {}, {}),
                                 arguments({"-t", "1"}, {"--summary"}, {"--table", dir.file("t.tsv")})}) {
            // Otherwise the .gen file of the line before, which has the same content, would hide a
            // run that wrote none.
            std::remove(dir.file("out.gen").c_str());
            const program_result result = run_binary(program.binary, line);
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_EQ(result.out, example_listing);
            EXPECT_EQ(read_file(dir.file("out.gen")), example_gen);
        }
        // After "--" an option is an argument: one too many here.
        const program_result extra = run_binary(program.binary, arguments({"--"}, {}, {"--threads"}));
        EXPECT_EQ(extra.status, 1);
        EXPECT_EQ(extra.err, "Wrong number of arguments.\n");
    }
}

TEST(command_line_end_to_end, an_unknown_option_stops_the_run_before_any_file_is_made) {
    scratch_dir dir;
    const example_run example(dir);
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        // A misspelt long option, an unknown short one, and a value given to an option that takes
        // none; all three are reported with the whole word, =1 included.
        for (const char* option : {"--treads", "-q", "--summary=1"}) {
            program_under_test wrong = program;
            // The valid --table comes first, so a program that created the table while still going
            // through its options would leave t.tsv behind and fail the check below.
            wrong.options = {"--table", dir.file("t.tsv"), option};
            const program_result result =
                run_with(wrong, example.sites, example.bam_list, "2", "100", dir.file("out"));
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.err, "Unknown option: " + std::string(option) + ".\nTry '" + program.name +
                                      " --help'.\n");
            EXPECT_EQ(result.out, "");
            EXPECT_FALSE(file_exists(dir.file("out.gen")));
            EXPECT_FALSE(file_exists(dir.file("t.tsv")));
        }
    }
}
