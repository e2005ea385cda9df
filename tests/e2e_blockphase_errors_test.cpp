// blockphase's start-up: messages, exit status, and what is left on disk
// and on standard output; the information options.
#include <gtest/gtest.h>

#include <optional>

#include "program_run.h"
#include "sam_text.h"
#include "reads/sample_file.h"

using namespace phasing;

namespace {

// Reads of 60 bases from 990 + k % 3 showing `haplotype` at 1000 and 1020.
std::string reads(const std::string& haplotype, int count) {
    // Starts cycle through 990, 991 and 992, so the first site falls at index 10, 9 or 8 and the
    // second at 30, 29 or 28. Both indices stay inside the 60 bases, and the last base lies at
    // 1051 at most, well short of site 1300. `haplotype` must hold at least two letters.
    std::string records;
    for (int k = 0; k < count; ++k) {
        const int start = 990 + k % 3;
        std::string bases(60, 'A');
        bases[static_cast<size_t>(1000 - start)] = haplotype[0];
        bases[static_cast<size_t>(1020 - start)] = haplotype[1];
        records += sam_record(haplotype + std::to_string(k), 0, "c1", start, "60M", bases);
    }
    return records;
}

// An empty `gen` and one holding an empty string differ: the first demands that no file exists,
// the second that the file exists and has no content.
struct error_case {
    const char* name;
    std::vector<std::string> arguments;
    std::string err;
    int status;
    std::optional<std::string> gen;  // nothing: no .gen file is left
    std::string out;
};

}  // namespace

TEST(blockphase_errors, message_status_and_what_is_left) {
    scratch_dir dir;
    const std::string d = dir.path;
    make_bam(dir.file("s0.bam"), sam_header({"c1"}) + reads("AC", 5) + reads("GC", 4));
    make_bam(dir.file("s1.bam"), sam_header({"c1"}) + reads("AC", 6) + reads("AT", 5));
    // c1 is the second reference here but the first in s0.bam. The message of the row that uses
    // this file counts references from 1, hence 2 against 1.
    make_bam(dir.file("swapped.bam"), sam_header({"c0", "c1"}) + reads("AC", 6) + reads("AT", 5));
    // With the distance limit of 100, 1300 lies 280 past 1020 and closes the block of 1000 and
    // 1020. No read reaches 1300 or 1310, so those sites add no line.
    write_file(dir.file("sites"), "c1\t1000\nc1\t1020\nc1\t1300\nc1\t1310\n");
    write_file(dir.file("bad_sites"), "#CHROM\tPOS\nc1\t1000\nc1\tPOS\n");
    // The same positions on c9, which the headers lack.
    write_file(dir.file("unknown_sites"),
               "c1\t1000\nc1\t1020\nc1\t1300\nc1\t1310\nc9\t1000\nc9\t1020\nc9\t1300\nc9\t1310\n");
    const std::string sites = d + "/sites";
    const std::string both = d + "/s0.bam " + d + "/s1.bam";
    const std::string out = d + "/out";
    const std::string line = "c1:1000:1020\tGC\tAT\n";
    // Output is compared byte for byte, so the space after each sample's last tally and the tab
    // before the line end matter.
    const std::string listing = "c1:1000:1020\tAC {5} GC {4} \tAC {6} AT {5} \t\n";

    // The six arguments are sites file, BAM paths in a single argument split at spaces, number of
    // BAM files, largest distance, output prefix and largest block size. In the last row the
    // program ends normally with an empty .gen, unlike the rows that fail, which leave none.
    const error_case cases[] = {
        {"no arguments", {}, "Wrong number of arguments.\n", 1, std::nullopt, ""},
        {"five arguments", {sites, both, "2", "100", out}, "Wrong number of arguments.\n", 1,
         std::nullopt, ""},
        {"seven arguments", {sites, both, "2", "100", out, "5", "5"},
         "Wrong number of arguments.\n", 1, std::nullopt, ""},
        {"output folder missing", {sites, both, "2", "100", d + "/none/out", "5"},
         d + "/none/out.gen: No such file or directory\nCould not open output file.\n", 1, std::nullopt, ""},
        {"bam count 0", {sites, both, "0", "100", out, "5"}, "Wrong number of BAM files.\n", 1, std::nullopt, ""},
        {"bam count negative", {sites, both, "-1", "100", out, "5"}, "Wrong number of BAM files.\n", 1,
         std::nullopt, ""},
        {"bam count above the list", {sites, both, "3", "100", out, "5"},
         "Wrong number of BAM files.\n", 1, std::nullopt, ""},
        {"a sites file that cannot be opened", {d + "/none", both, "2", "100", out, "5"},
         d + "/none: No such file or directory\nCould not open sites file.\n", 1, std::nullopt, ""},
        {"a BAM file that cannot be opened",
         {sites, d + "/s0.bam " + d + "/none.bam " + d + "/s1.bam", "3", "100", out, "5"},
         d + "/none.bam: No such file or directory\nCould not open input BAM file.\n", 1, std::nullopt, ""},
        {"paths after the counted ones are never opened",
         {sites, both + " " + d + "/none.bam", "2", "100", out, "5"}, "", 0, line, listing},
        {"a position without digits, comment lines counted", {d + "/bad_sites", both, "2", "100", out, "5"},
         "Invalid position in sites file at line 3.\n", 1, std::nullopt, ""},
        {"chromosome numbered otherwise in a later BAM file",
         {sites, d + "/s0.bam " + d + "/swapped.bam", "2", "100", out, "5"},
         d + "/swapped.bam: chromosome c1 is reference 2 here but reference 1 in " + d +
             "/s0.bam\nBAM files do not share the same reference sequences.\n",
         1, std::nullopt, ""},
        {"a chromosome the BAM header lacks is warned about; its blocks count nothing",
         {d + "/unknown_sites", both, "2", "100", out, "5"},
         "Warning: chromosome c9 is not in the BAM header; its sites are skipped.\n", 0, line, listing},
        {"largest block size beyond the 32-bit range", {sites, both, "2", "100", out, "99999999999"},
         "Number out of range: 99999999999.\n", 1, std::nullopt, ""},
        {"largest block size negative: a huge limit", {sites, both, "2", "100", out, "-1"}, "", 0, line,
         listing},
        {"largest block size at the 32-bit limit", {sites, both, "2", "100", out, "2147483647"}, "", 0,
         line, listing},
        {"largest block size without digits: 0, so the first block never closes",
         {sites, both, "2", "100", out, "many"}, "", 0, "", ""},
    };
    for (const auto& c : cases) {
        // A successful row leaves its file behind. Without this removal a following row that
        // expects none would fail for the wrong reason. Nothing to remove is no error here, so the
        // return value is ignored.
        std::remove((out + ".gen").c_str());
        const program_result result = run_binary(BLOCKPHASE_BINARY, c.arguments);
        EXPECT_EQ(result.err, c.err) << c.name;
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.out, c.out) << c.name;
        EXPECT_EQ(file_exists(out + ".gen"), c.gen.has_value()) << c.name;
        if (c.gen) {
            EXPECT_EQ(read_file(out + ".gen"), *c.gen) << c.name;
        }
    }
}

TEST(blockphase_errors, information_options) {
    for (const char* option : {"--help", "-h"}) {
        const program_result help = run_binary(BLOCKPHASE_BINARY, {option});
        EXPECT_EQ(help.status, 0) << option;
        EXPECT_EQ(help.err, "") << option;
        // rfind with start 0 can match at index 0 alone, so this tests the beginning of the text
        // and leaves the rest of the help free to change.
        EXPECT_EQ(help.out.rfind("Usage: blockphase ", 0), 0u) << option;
    }
    const program_result version = run_binary(BLOCKPHASE_BINARY, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("blockphase ") + PROGRAM_VERSION + "\nUsing " +
                               reading_library_version() + "\n");
    // The comparison above would also hold if the program and this test got the same wrong or
    // empty version text; the fixed beginning rules that out.
    EXPECT_EQ(reading_library_version().rfind("htslib 1.", 0), 0u);
}
