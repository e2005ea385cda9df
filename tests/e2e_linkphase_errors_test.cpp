// linkphase's fatal conditions: message, exit status, and what is left on
// disk and on standard output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>

#include "linkphase_reads.h"
#include "program_run.h"
#include "sam_text.h"

namespace {

// Sample 0 shows AG 5 and AT 6 at sites 1000 and 1010, sample 1 AG 4 and CG 7.
std::string sample_records(bool second_sample) {
    const auto letters = [](char a, char b) { return site_letters{{1000, a}, {1010, b}}; };
    return second_sample
               ? group_records("r", "chr1", 960, 1800, {{4, letters('A', 'G'), {}}, {7, letters('C', 'G'), {}}})
               : group_records("r", "chr1", 960, 1800, {{5, letters('A', 'G'), {}}, {6, letters('A', 'T'), {}}});
}

// Overwrites the first byte of the compressed data of the file's second BGZF
// block (the first block holds the header) with a reserved deflate block type.
void damage_second_block(const std::string& path) {
    // Opening for reading as well as writing keeps the content; out alone would truncate the file.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char header[18];
    file.read(reinterpret_cast<char*>(header), sizeof header);
    // Bytes 16 and 17 of a BGZF block header hold the block's total size less one, low byte first.
    // For example 0x5a 0x00 gives 90 + 1 = 91. As the first block starts at offset 0, its size is
    // also where the second begins.
    const long second_block = (header[16] | (header[17] << 8)) + 1;
    // Skips the second block's own 18-byte header, which stays intact, so the reader still finds
    // the block and its size and fails on unpacking it. The seek is also needed to switch the
    // stream from reading to writing.
    file.seekp(second_block + 18);
    // Deflate reads the lowest bit as the last-block mark and the next two as the block type; with
    // all bits set the type is 3, which is reserved.
    file.put(static_cast<char>(0xff));
}

struct error_case {
    const char* name;
    std::vector<std::string> arguments;  // $D stands for the scratch folder
    std::string err;
    int status;
    std::optional<std::string> gen;  // nothing: no .gen file is left
    // Left out in the rows that stop, where standard output must be empty. It is a bare pointer,
    // so the string behind it has to outlive the table; `listing` does, being declared before
    // `cases`.
    const char* out = "";
};

}  // namespace

TEST(linkphase_errors, message_status_and_what_is_left) {
    scratch_dir dir;
    const std::string d = dir.path;
    make_bam(dir.file("s0.bam"), sam_header({"chr1"}) + sample_records(false));
    make_bam(dir.file("s1.bam"), sam_header({"chr1"}) + sample_records(true));
    // The same reads under a header that numbers the chromosomes otherwise.
    make_bam(dir.file("swapped.bam"), sam_header({"chr2", "chr1"}) + sample_records(true));
    // Another header, but chr1 has the same number: no difference for these sites.
    make_bam(dir.file("other_tail.bam"), sam_header({"chr1", "chr9"}) + sample_records(true));
    // The file has to be complete first, as the damage is done in place. Its header block is
    // untouched, so it opens normally and the fault shows up when reads are fetched.
    make_bam(dir.file("damaged.bam"), sam_header({"chr1"}) + sample_records(true));
    damage_second_block(dir.file("damaged.bam"));
    write_file(dir.file("sites"), "#CHROM\tPOS\nchr1\t1000\nchr1\t1010\n");
    write_file(dir.file("bad_sites"), "##fileformat=VCFv4.2\n#CHROM\tPOS\nchr1\t1000\nchr1\tpos\n");
    write_file(dir.file("empty_line_sites"), "chr1\t1000\n\nchr1\t1010\n");
    write_file(dir.file("big_sites"), "#c\nchr1\t1000\nchr1\t2147483648\n");
    const std::string both = d + "/s0.bam " + d + "/s1.bam";
    const std::string sites = d + "/sites";
    const std::string out = d + "/out";
    const std::string listing = "chr1:1000:1010\tAG {5} AT {6} \tAG {4} CG {7} \t\n";
    const std::string line = "chr1:1000:1010\tAT\tCG\n";

    // Rows with several faults at once expect the message of the first check alone, which pins
    // down the order. The output file is checked before the other inputs, yet no row that stops
    // leaves a .gen file, not even the one whose BAM file fails once reading is under way.
    const error_case cases[] = {
        {"no arguments", {}, "Wrong number of arguments.\n", 1, std::nullopt},
        {"four arguments", {sites, both, "2", "100"}, "Wrong number of arguments.\n", 1, std::nullopt},
        {"six arguments", {sites, both, "2", "100", out, "5"}, "Wrong number of arguments.\n", 1,
         std::nullopt},
        {"a BAM file that cannot be opened", {sites, d + "/s0.bam " + d + "/none.bam", "2", "100", out},
         d + "/none.bam: No such file or directory\nCould not open input BAM file.\n", 1, std::nullopt},
        {"a sites file that cannot be opened", {d + "/none", both, "2", "100", out},
         d + "/none: No such file or directory\nCould not open sites file.\n", 1, std::nullopt},
        {"output folder missing", {sites, both, "2", "100", d + "/none/out"},
         d + "/none/out.gen: No such file or directory\nCould not open output file.\n", 1, std::nullopt},
        {"position without digits, comment lines counted", {d + "/bad_sites", both, "2", "100", out},
         "Invalid position in sites file at line 4.\n", 1, std::nullopt},
        {"empty site line", {d + "/empty_line_sites", both, "2", "100", out},
         "Invalid position in sites file at line 2.\n", 1, std::nullopt},
        {"position past the signed 32-bit range", {d + "/big_sites", both, "2", "100", out},
         "Invalid position in sites file at line 3.\n", 1, std::nullopt},
        {"bam count 0", {sites, both, "0", "100", out}, "Wrong number of BAM files.\n", 1, std::nullopt},
        {"bam count negative", {sites, both, "-1", "100", out}, "Wrong number of BAM files.\n", 1, std::nullopt},
        {"bam count without digits", {sites, both, "two", "100", out}, "Wrong number of BAM files.\n", 1, std::nullopt},
        {"bam count above the list", {sites, both, "3", "100", out}, "Wrong number of BAM files.\n", 1, std::nullopt},
        // Checked before any BAM file is opened.
        {"bam count above a list of missing files", {sites, d + "/none1.bam", "2", "100", out},
         "Wrong number of BAM files.\n", 1, std::nullopt},
        {"chromosome numbered otherwise in a later BAM file",
         {sites, d + "/s0.bam " + d + "/swapped.bam", "2", "100", out},
         d + "/swapped.bam: chromosome chr1 is reference 2 here but reference 1 in " + d +
             "/s0.bam\nBAM files do not share the same reference sequences.\n",
         1, std::nullopt},
        {"headers that differ only elsewhere", {sites, d + "/s0.bam " + d + "/other_tail.bam", "2", "100", out},
         "", 0, line, listing.c_str()},
        // The checks run in start-up order: output file, BAM count, sites
        // file, BAM files, then the sites' positions.
        {"output checked first", {d + "/none", d + "/none1.bam", "3", "100", d + "/none/out"},
         d + "/none/out.gen: No such file or directory\nCould not open output file.\n", 1, std::nullopt},
        {"bam count before the sites file", {d + "/none", both, "3", "100", out},
         "Wrong number of BAM files.\n", 1, std::nullopt},
        {"sites file before the BAM files", {d + "/none", d + "/none1.bam", "1", "100", out},
         d + "/none: No such file or directory\nCould not open sites file.\n", 1, std::nullopt},
        {"BAM files before the positions", {d + "/bad_sites", d + "/none1.bam", "1", "100", out},
         d + "/none1.bam: No such file or directory\nCould not open input BAM file.\n", 1, std::nullopt},
        {"a BAM file damaged where it is read", {sites, d + "/s0.bam " + d + "/damaged.bam", "2", "100", out},
         d + "/damaged.bam: damaged compressed block\nCould not read input BAM file.\n", 1, std::nullopt},
    };
    for (const auto& c : cases) {
        // Both places are cleared so that a file from an earlier row cannot pass for one left by
        // this row. The folder `none` is not made here, so the second call normally finds nothing.
        std::remove((out + ".gen").c_str());
        std::remove((d + "/none/out.gen").c_str());
        const program_result result = run_binary(LINKPHASE_BINARY, c.arguments);
        EXPECT_EQ(result.err, c.err) << c.name;
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.out, c.out) << c.name;
        // Rows with exactly five arguments name their own output prefix in the fifth. The rows
        // with a wrong number fall back to the shared prefix, which also keeps the index in range
        // when there are no arguments.
        const std::string gen_path = c.arguments.size() == 5 ? c.arguments[4] + ".gen" : out + ".gen";
        EXPECT_EQ(file_exists(gen_path), c.gen.has_value()) << c.name;
        if (c.gen) {
            EXPECT_EQ(read_file(gen_path), *c.gen) << c.name;
        }
    }
}

// An output file that takes no data: the prefix names a link X.gen to /dev/full.
TEST(linkphase_errors, output_that_cannot_be_written) {
    // /dev/full refuses each write with a no-space error; systems without it skip the test.
    if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    scratch_dir dir;
    make_bam(dir.file("s0.bam"), sam_header({"chr1"}) + sample_records(false));
    make_bam(dir.file("s1.bam"), sam_header({"chr1"}) + sample_records(true));
    write_file(dir.file("sites"), "chr1\t1000\nchr1\t1010\n");
    // The program adds .gen to its prefix, so the link carries that ending while the argument does
    // not. ASSERT ends the test if the link fails, since the run would then write an ordinary
    // file.
    ASSERT_EQ(symlink("/dev/full", dir.file("full.gen").c_str()), 0);
    const program_result result =
        run_binary(LINKPHASE_BINARY, {dir.file("sites"), dir.file("s0.bam") + " " + dir.file("s1.bam"),
                                      "2", "100", dir.file("full")});
    EXPECT_EQ(result.err, dir.file("full.gen") + ": No space left on device\nCould not write output file.\n");
    EXPECT_EQ(result.status, 1);
    // With no line to write, nothing is lost and the run ends normally.
    write_file(dir.file("far_sites"), "chr1\t1000\nchr1\t5000\n");
    // The sites are 4000 apart against a limit of 100, so no pair is formed and no data goes to
    // the device. Opening it succeeds; it is writing that fails.
    const program_result nothing =
        run_binary(LINKPHASE_BINARY, {dir.file("far_sites"), dir.file("s0.bam") + " " + dir.file("s1.bam"),
                                      "2", "100", dir.file("full")});
    EXPECT_EQ(nothing.err,
              "Warning: no two neighbouring sites lie closer than MAX_DISTANCE (100); nothing was "
              "examined.\n");
    EXPECT_EQ(nothing.status, 0);
    EXPECT_EQ(nothing.out, "");
}
