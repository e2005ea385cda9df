#include <gtest/gtest.h>

#include "program_run.h"
#include "sam_text.h"

TEST(linkphase_end_to_end, worked_example) {
    scratch_dir dir;
    auto sample = [&](const std::string& file, const std::vector<std::pair<std::string, int>>& haps) {
        std::string sam = sam_header({"chr1"});
        int n = 0;
        for (const auto& hap : haps)
            for (int k = 0; k < hap.second; ++k, ++n) {
                const int pos = 1480 + k % 5;
                std::string seq(60, 'A');
                seq[static_cast<size_t>(1500 - pos)] = hap.first[0];
                seq[static_cast<size_t>(1530 - pos)] = hap.first[1];
                const std::string name = "r" + std::to_string(n);
                sam += sam_record(name, 67, "chr1", pos, "60M", seq);
                sam += sam_record(name, 131, "chr1", 1800, "60M", std::string(60, 'A'));
            }
        make_bam(dir.file(file), sam);
    };
    sample("s0.bam", {{"AG", 5}, {"AT", 6}});
    sample("s1.bam", {{"AG", 4}, {"CG", 7}});
    write_file(dir.file("sites.vcf"), "#CHROM\tPOS\nchr1\t1500\tx\nchr1\t1530\n");
    const auto result = run_binary(LINKPHASE_BINARY, {dir.file("sites.vcf"),
                                                      dir.file("s0.bam") + " " + dir.file("s1.bam"),
                                                      "2", "100", dir.file("out")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "chr1:1500:1530\tAG {5} AT {6} \tAG {4} CG {7} \t\n");
    EXPECT_EQ(read_file(dir.file("out.gen")), "chr1:1500:1530\tAT\tCG\n");
}
