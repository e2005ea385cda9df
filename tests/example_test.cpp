// The bundled example, both programs, against the expected output files in
// tests/expected/ (the .gen file and the listing, byte for byte).
#include <gtest/gtest.h>

#include <cstdlib>

#include "program_run.h"

namespace {

const std::string example = std::string(TEST_SOURCE_DIR) + "/../examples/";
const std::string expected = std::string(TEST_SOURCE_DIR) + "/expected/";
const std::string bam_list = example + "a.bam " + example + "b.bam " + example + "c.bam";

void check_example(const char* binary, const std::string& name,
                   std::vector<std::string> extra_arguments) {
    scratch_dir dir;
    for (const char* threads : {"1", "3", "8"}) {
        SCOPED_TRACE(name + " threads " + threads);
        std::vector<std::string> arguments = {"--threads", threads, example + "sites.vcf",
                                              bam_list, "3", "100", dir.file("out")};
        arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
        const auto result = run_binary(binary, arguments);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, read_file(expected + name + ".stdout"));
        EXPECT_EQ(read_file(dir.file("out.gen")), read_file(expected + name + ".gen"));
    }
    // The table, the summary and filters that leave out none of these reads
    // (all of mapping quality 60, none unmapped, secondary, failing QC,
    // duplicate or supplementary) change nothing of the lines or the listing.
    std::vector<std::string> arguments = {example + "sites.vcf", bam_list, "3", "100", dir.file("with")};
    arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
    arguments.insert(arguments.end(), {"--table", dir.file("t.tsv"), "--summary", "--min-mapq", "20",
                                       "--exclude-flags", "0xF0C"});
    const auto result = run_binary(binary, arguments);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err.rfind(std::string(binary).substr(std::string(binary).rfind('/') + 1) + " summary:\n", 0), 0u)
        << result.err;
    EXPECT_EQ(result.out, read_file(expected + name + ".stdout"));
    EXPECT_EQ(read_file(dir.file("with.gen")), read_file(expected + name + ".gen"));
}

}  // namespace

TEST(bundled_example, linkphase_gives_the_expected_lines) {
    check_example(LINKPHASE_BINARY, "example_linkphase", {});
}

TEST(bundled_example, blockphase_gives_the_expected_lines) {
    check_example(BLOCKPHASE_BINARY, "example_blockphase", {"3"});
}

// The example's sites as BCF, as bcftools writes them, give the same output.
TEST(bundled_example, bcf_sites_give_the_expected_lines) {
    scratch_dir dir;
    const std::string bcf = dir.file("sites.bcf");
    const std::string command = "bcftools view -Ob -o '" + bcf + "' '" + example + "sites.vcf'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const struct {
        const char* binary;
        const char* name;
        std::vector<std::string> extra;
    } programs[] = {{LINKPHASE_BINARY, "example_linkphase", {}},
                    {BLOCKPHASE_BINARY, "example_blockphase", {"3"}}};
    for (const auto& program : programs) {
        std::vector<std::string> arguments = {bcf, bam_list, "3", "100", dir.file("out")};
        arguments.insert(arguments.end(), program.extra.begin(), program.extra.end());
        const auto result = run_binary(program.binary, arguments);
        EXPECT_EQ(result.status, 0) << program.name;
        EXPECT_EQ(result.err, "") << program.name;
        EXPECT_EQ(result.out, read_file(expected + std::string(program.name) + ".stdout"));
        EXPECT_EQ(read_file(dir.file("out.gen")), read_file(expected + std::string(program.name) + ".gen"));
    }
}
