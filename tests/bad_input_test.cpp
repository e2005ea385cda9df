// Bad sites files, numeric arguments and output paths, run end to end on both
// programs: a correct result or the exact message with status 1.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fault_fixtures.h"

namespace {

struct run_output {
    int status;
    std::string err;
    std::string out;
    std::string gen;
};

// Holds the BAM list, the count of 2 and the distance limit of 100 fixed, so that calls differ in
// their sites file and prefix. The braced list fills run_output in the order of its fields: err
// stands before out, and as both are strings a swap would still compile.
run_output run_on_sites(const program_under_test& program, const example_run& example,
                        const std::string& sites_path, const std::string& prefix) {
    const program_result result = run_with(program, sites_path, example.bam_list, "2", "100",
                                           example.dir.file(prefix));
    return {result.status, result.err, result.out, read_file(example.dir.file(prefix + ".gen"))};
}

void expect_same_run(const run_output& got, const run_output& plain) {
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err, plain.err);
    EXPECT_EQ(got.out, plain.out);
    EXPECT_EQ(got.gen, plain.gen);
}

// The search goes on behind the text just put in. When "\n" becomes "\r\n" the new text contains
// the old one, and searching from the same place again would not end: for "a\nb" the match at 1
// gives "a\r\nb" and the next search starts at 3. `from` must not be empty, since an empty text is
// found anywhere.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The example's sites with every line but the first widened into a VCF line
// of `samples` genotype columns (and the header naming them all).
std::string wide_vcf(size_t samples) {
    std::string names, genotypes;
    // One loop builds both texts, so header and site lines get the same number of columns. A
    // genotype column takes 4 bytes with its leading tab, so 300000 samples add 1200000 bytes to a
    // site line.
    for (size_t i = 0; i < samples; ++i) {
        names += "\tS" + std::to_string(i);
        genotypes += "\t0/1";
    }
    const std::string fixed = "\tA\tG\t50\tPASS\t.\tGT";
    return "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT" + names + "\n" +
           "chr1\t1500\ta" + fixed + genotypes + "\n" + "chr1\t1530\tb" + fixed + genotypes +
           "\n" + "chr1\t5000\tc" + fixed + genotypes + "\n" + "chr1\t5030\td" + fixed + genotypes +
           "\n";
}

}  // namespace

// The same sites, compressed or written differently, give the same run byte
// for byte; the compressed forms are recognised by their content, whatever
// the file is called.
TEST(sites_file_forms, give_the_same_result_as_the_plain_file) {
    scratch_dir dir;
    const example_run example(dir);
    const std::string plain_text = example_sites;
    struct form {
        const char* name;
        std::string bytes;
    };
    const std::string wide = wide_vcf(300000);
    const size_t header_end = wide.find('\n');
    // Both ends are newlines, so the difference is the length of the first site line plus one.
    // With fewer samples the rows named after their megabyte lines would no longer test long
    // lines.
    ASSERT_GT(wide.find('\n', header_end + 1) - header_end, 1000000u);  // a site line of a megabyte
    // A block size of 7 is less than a line such as chr1, tab, 1500 needs, so a reader has to
    // carry an unfinished line over into the next block.
    const std::vector<form> forms{
        {"gzip", gzip_text(plain_text)},
        {"bgzip, one block", bgzip_text(plain_text, 65280)},
        {"bgzip, lines cut across blocks", bgzip_text(plain_text, 7)},
        {"CRLF line ends", replace_all(plain_text, "\n", "\r\n")},
        {"megabyte VCF lines", wide},
        {"megabyte VCF lines, bgzip", bgzip_text(wide, 65280)},
    };
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        // Each program is compared with its own plain run. That run is first checked against the
        // known results, as otherwise forms that go wrong in the same way as the plain file would
        // pass.
        const run_output plain = run_on_sites(program, example, example.sites, "plain");
        ASSERT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(plain.out, example_listing);
        EXPECT_EQ(plain.gen, example_gen);
        for (const auto& f : forms) {
            SCOPED_TRACE(f.name);
            const std::string path = dir.file("sites.txt");  // no telling file name
            write_file(path, f.bytes);
            expect_same_run(run_on_sites(program, example, path, "form"), plain);
        }
    }
}

// Compressed streams that cannot be read to their end, and sites files that
// hold what no sites file may: the run stops before any output.
TEST(bad_sites_files, end_with_their_message_before_any_output) {
    scratch_dir dir;
    const example_run example(dir);
    const std::string text = example_sites;
    const std::string gz = gzip_text(text);
    const std::string bgz = bgzip_text(text, 20);
    const auto blocks = bgzf_blocks(bgz);
    // The cases below cut the stream inside block 2 and just before it. More than three entries
    // ensure that another block follows block 2, so both cuts lose whole blocks and not just the
    // end.
    ASSERT_GT(blocks.size(), 3u);
    auto with_byte = [](std::string bytes, size_t at, char value) {
        bytes[at] = value;
        return bytes;
    };
    // The bytes are a std::string because some cases hold NUL bytes. Those cases pass an explicit
    // length, as a conversion from a C string would stop at the first NUL. Where digits follow the
    // NUL the literal is split, or they would be taken into the octal escape.
    struct bad_file {
        const char* name;
        std::string bytes;
        std::string message;
    };
    // The offsets follow the gzip format. A header without optional fields has 10 bytes, so byte
    // 10 starts the deflate data, where 0xff announces the reserved block type. The trailer has 8
    // bytes, checksum before length, so size - 6 lies in the checksum, and ^ 1 changes that byte
    // whatever its value. A BGZF block has a header of 18 bytes, and the closing empty block is 28
    // bytes long. Line numbers in the messages start at 1 and count header lines too.
    const std::vector<bad_file> cases{
        {"gzip, deflate data overwritten", with_byte(gz, 10, '\xff'), "Could not read sites file."},
        {"gzip, checksum wrong", with_byte(gz, gz.size() - 6, static_cast<char>(gz[gz.size() - 6] ^ 1)),
         "Could not read sites file."},
        {"gzip, cut in the middle", gz.substr(0, gz.size() / 2), "Could not read sites file."},
        {"gzip, only the trailer missing", gz.substr(0, gz.size() - 8), "Could not read sites file."},
        {"bgzip, cut inside a block",
         bgz.substr(0, blocks[2].first + blocks[2].second / 2), "Could not read sites file."},
        {"bgzip, cut between two blocks", bgz.substr(0, blocks[2].first),
         "Could not read sites file."},
        {"bgzip, only the end-of-file block missing", bgz.substr(0, bgz.size() - 28),
         "Could not read sites file."},
        {"bgzip, block data overwritten", with_byte(bgz, blocks[1].first + 18, '\xff'),
         "Could not read sites file."},
        {"NUL byte in a site line", std::string("#h\nchr1\t1500\nchr1\t15\0" "30\n", 22),
         "Invalid character in sites file at line 3."},
        {"NUL byte in a comment line", std::string("#h\0\nchr1\t1500\n", 14),
         "Invalid character in sites file at line 1."},
        {"NUL byte in compressed text", gzip_text(std::string("#h\n#h\nchr1\t1500\0\n", 18)),
         "Invalid character in sites file at line 3."},
        {"position 2147483648", "#h\nchr1\t1500\nchr1\t2147483648\n",
         "Invalid position in sites file at line 3."},
        {"position -2147483649", "chr1\t-2147483649\n", "Invalid position in sites file at line 1."},
        {"position of twenty digits", "#h\n#h\nchr1\t99999999999999999999\tx\n",
         "Invalid position in sites file at line 3."},
        {"CRLF, line without a position", "#h\r\nchr1\t1500\r\nchr1\r\n",
         "Invalid position in sites file at line 3."},
    };
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            write_file(dir.file("bad.vcf"), c.bytes);
            const program_result result =
                run_with(program, dir.file("bad.vcf"), example.bam_list, "2", "100", dir.file("out"));
            expect_start_up_fault(result, dir.file("out.gen"), c.message);
        }
    }
}

TEST(bad_sites_files, a_folder_or_a_missing_file_cannot_be_opened) {
    scratch_dir dir;
    const example_run example(dir);
    ASSERT_EQ(mkdir(dir.file("folder.vcf").c_str(), 0755), 0);
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        // make_pair turns the literals into const char*, so both pairs have the same type although
        // the names differ in length. The braced list needs one type for its elements.
        for (const auto& c : {std::make_pair("folder.vcf", "Is a directory"),
                               std::make_pair("missing.vcf", "No such file or directory")}) {
            SCOPED_TRACE(c.first);
            const program_result result =
                run_with(program, dir.file(c.first), example.bam_list, "2", "100", dir.file("out"));
            expect_start_up_fault(result, dir.file("out.gen"), "Could not open sites file.",
                                  dir.file(c.first) + ": " + c.second);
        }
    }
}

// A read that the system fails: /proc/self/mem opens, but reading at its
// start gives an input/output error.
TEST(bad_sites_files, a_read_error_comes_with_the_reason) {
    // Without this file the open itself would fail and give the other message, so a failing read
    // could not be tested.
    if (!file_exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem";
    scratch_dir dir;
    const example_run example(dir);
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        const program_result result =
            run_with(program, "/proc/self/mem", example.bam_list, "2", "100", dir.file("out"));
        expect_start_up_fault(result, dir.file("out.gen"), "Could not read sites file.",
                              "/proc/self/mem: Input/output error");
    }
}

// Positions at the ends of the signed 32-bit range are read, and a run over
// them ends normally: no read lies there.
TEST(sites_at_the_limits, run_to_the_end) {
    scratch_dir dir;
    const example_run example(dir);
    // From -2147483648 to 1500 the distance is 2147485148, more than a signed 32-bit number holds,
    // so a plain 32-bit subtraction would overflow. The last two sites are 47 apart, closer than
    // the limit of 100, and so form a near pair at the very end of the range.
    write_file(dir.file("limits.vcf"),
               "chr1\t-2147483648\nchr1\t1500\nchr1\t2147483600\nchr1\t2147483647\n");
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        const program_result result =
            run_with(program, dir.file("limits.vcf"), example.bam_list, "2", "100", dir.file("out"));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(read_file(dir.file("out.gen")), "");
    }
}

// The counts are read by atoi rules inside the signed 32-bit range; outside
// it the argument is named as given. A count that names no BAM file stops the
// run after the output file is created.
TEST(numeric_arguments, out_of_range_or_impossible_counts_end_the_run) {
    scratch_dir dir;
    const example_run example(dir);
    struct bad_argument {
        std::string bam_list;
        std::string bam_count;
        std::string max_distance;
        std::string message;
    };
    const std::string bams = example.bam_list;
    // A range message repeats the argument whole, with its leading blank and trailing letter,
    // hence the two spaces before the plus sign. The counts 2147483647 and -2147483648 are in
    // range and fail against the two paths of the list. The word "two" starts with no digit and is
    // read as 0. The last three lists yield no path at all, so a count of 1 is wrong for them.
    const std::vector<bad_argument> cases{
        {bams, "2147483648", "100", "Number out of range: 2147483648."},
        {bams, "-2147483649", "100", "Number out of range: -2147483649."},
        {bams, "2", "2147483648", "Number out of range: 2147483648."},
        {bams, "2", "-2147483649", "Number out of range: -2147483649."},
        {bams, "2", " +99999999999999999999x", "Number out of range:  +99999999999999999999x."},
        {bams, "2147483647", "100", "Wrong number of BAM files."},
        {bams, "3", "100", "Wrong number of BAM files."},
        {bams, "0", "100", "Wrong number of BAM files."},
        {bams, "-1", "100", "Wrong number of BAM files."},
        {bams, "-2147483648", "100", "Wrong number of BAM files."},
        {bams, "two", "100", "Wrong number of BAM files."},
        {"   ", "1", "100", "Wrong number of BAM files."},
        {" \t\n\r\v\f ", "1", "100", "Wrong number of BAM files."},
        {"", "1", "100", "Wrong number of BAM files."},
    };
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        for (const auto& c : cases) {
            SCOPED_TRACE("bam_count '" + c.bam_count + "' max_distance '" + c.max_distance +
                         "' list '" + c.bam_list + "'");
            const program_result result = run_with(program, example.sites, c.bam_list, c.bam_count,
                                                   c.max_distance, dir.file("out"));
            expect_start_up_fault(result, dir.file("out.gen"), c.message);
        }
    }
}

TEST(numeric_arguments, at_the_limits_and_by_atoi_rules_run_normally) {
    scratch_dir dir;
    const example_run example(dir);
    // The programs can answer the same limit differently, so each has its own expectations. The
    // fields with defaults stand last, which lets rows that expect no warning leave them out.
    struct good_argument {
        std::string bam_count;
        std::string max_distance;
        bool linkphase_finds_the_pair;
        bool blockphase_finds_the_block;  // a distance limit read as unsigned
        // With no pair, linkphase says so; with a limit of 0 no read of
        // blockphase lies close enough to be counted, and it says that.
        std::string linkphase_err = "";
        bool blockphase_counts_nothing = false;
    };
    // The warning goes on with the limit as it was read, not with the argument as given: "x100" is
    // reported as 0.
    const std::string no_pair_below =
        "Warning: no two neighbouring sites lie closer than MAX_DISTANCE (";
    // Reading skips leading white space, takes a sign and stops at the first character that is no
    // digit: " +2" and "2 samples" give 2, "100abc" and "100.9" give 100, "x100" gives 0. No
    // distance lies below -2147483648, so linkphase has no pair there. Read as unsigned, the same
    // bits mean 2147483648, for blockphase a limit as wide as that of the first row.
    const std::vector<good_argument> cases{
        {"2", "2147483647", true, false},  // one block of every site, open at the end
        {"2", "-2147483648", false, false, no_pair_below + "-2147483648); nothing was examined.\n"},
        {" +2", "100", true, true},
        {"2 samples", "100abc", true, true},
        {"2", "100.9", true, true},
        {"2", "x100", false, false, no_pair_below + "0); nothing was examined.\n", true},
    };
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        for (const auto& c : cases) {
            SCOPED_TRACE("bam_count '" + c.bam_count + "' max_distance '" + c.max_distance + "'");
            const program_result result = run_with(program, example.sites, example.bam_list,
                                                   c.bam_count, c.max_distance, dir.file("out"));
            EXPECT_EQ(result.status, 0);
            // One warning is expected per BAM file, in the order of the list. For the other rows
            // this text stays empty, and blockphase must then write nothing to standard error.
            std::string uncounted;
            if (c.blockphase_counts_nothing)
                for (const char* sample : {"s0", "s1"})
                    uncounted += "Warning: no read of input BAM file " + dir.file(sample) +
                                 ".bam was counted; no read reaches the sites.\n";
            EXPECT_EQ(result.err, program.name == "linkphase" ? c.linkphase_err : uncounted);
            const bool found = program.name == "linkphase" ? c.linkphase_finds_the_pair
                                                           : c.blockphase_finds_the_block;
            EXPECT_EQ(result.out, found ? example_listing : "");
            EXPECT_EQ(read_file(dir.file("out.gen")), found ? example_gen : "");
        }
    }
}

TEST(output_file, that_cannot_be_created_stops_the_run_first) {
    scratch_dir dir;
    const example_run example(dir);
    // The output name is the prefix with .gen added, so this folder occupies the name that the
    // prefix "taken" leads to.
    ASSERT_EQ(mkdir(dir.file("taken.gen").c_str(), 0755), 0);
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        for (const auto& c : {std::make_pair("no/such/folder/out", "No such file or directory"),
                               std::make_pair("taken", "Is a directory")}) {
            SCOPED_TRACE(c.first);
            // The sites file is missing too: the output file is tried first.
            const program_result result = run_with(program, dir.file("missing.vcf"),
                                                   example.bam_list, "2", "100", dir.file(c.first));
            EXPECT_EQ(result.err,
                      dir.file(c.first) + ".gen: " + c.second + "\nCould not open output file.\n");
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "");
        }
        // The program must not create the missing folders of the path on its way to the output
        // file.
        EXPECT_FALSE(file_exists(dir.file("no")));
    }
}

TEST(output_file, that_cannot_be_written_ends_with_status_1) {
    if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    scratch_dir dir;
    const example_run example(dir);
    // Opening /dev/full succeeds, but writing to it fails for lack of space. Through this link the
    // run gets past the creation of its output file and has to notice that the writing failed.
    ASSERT_EQ(symlink("/dev/full", dir.file("full.gen").c_str()), 0);
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        const program_result result = example.run(program, "full");
        EXPECT_EQ(result.err, dir.file("full.gen") + ": No space left on device\nCould not write output file.\n");
        EXPECT_EQ(result.status, 1);
    }
}

TEST(linkphase_chromosome_order, a_chromosome_that_comes_back_is_named_once) {
    scratch_dir dir;
    make_bam(dir.file("s0.bam"), sam_header({"chr1", "chr2"}) + sample0_records());
    make_bam(dir.file("s1.bam"), sam_header({"chr1", "chr2"}) + sample1_records());
    write_file(dir.file("sites.vcf"),
               "#CHROM\tPOS\nchr1\t1500\nchr1\t1530\nchr2\t100\n#again\nchr1\t1500\nchr1\t1530\n"
               "chr2\t200\nchr1\t1500\n");
    const program_result result =
        run_binary(LINKPHASE_BINARY, {dir.file("sites.vcf"),
                                      dir.file("s0.bam") + " " + dir.file("s1.bam"), "2", "100",
                                      dir.file("out")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err,
              "Warning: chromosome chr1 returns at line 6 after another chromosome; sites from "
              "line 6 on are not examined.\n");
    // The first chr1 run is examined as usual.
    EXPECT_EQ(result.out, example_listing);
    EXPECT_EQ(read_file(dir.file("out.gen")), example_gen);
}
