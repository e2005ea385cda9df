// Sites in an order that the forward-only reading cannot follow: each run
// goes on as before, with a warning once per chromosome.
#include <gtest/gtest.h>

#include "fault_fixtures.h"

namespace {

std::string follows(const std::string& name, int line, const std::string& other) {
    return "Warning: chromosome " + name + " at line " + std::to_string(line) + " follows chromosome " +
           other + " in the sites file but comes before it in the BAM header; reads may be missed.\n";
}

std::string goes_back(const std::string& name, int from, int to, int line) {
    return "Warning: chromosome " + name + " goes back from position " + std::to_string(from) + " to " +
           std::to_string(to) + " at line " + std::to_string(line) + "; reads may be missed.\n";
}

// The heading is 11 characters with its newline, which the substr(11) below relies on to put other
// lines ahead of the chr1 sites.
const char* const example_chr1 = "#CHROM\tPOS\nchr1\t1500\nchr1\t1530\nchr1\t5000\nchr1\t5030\n";

// The programs have separate expected texts because they can walk different sites of the same
// file. An empty text means that standard error must stay empty.
struct order_case {
    const char* name;
    std::string sites;
    std::string linkphase_err;
    std::string blockphase_err;
    bool example_result;  // the listing and lines of the example run
};

}  // namespace

TEST(sites_out_of_order, are_warned_about_once_per_chromosome) {
    scratch_dir dir;
    // Karyotype order: chr2 before chr10. The reads lie on chr1.
    const std::vector<std::string> header{"chr1", "chr2", "chr10"};
    // The header's order of names is what the sites are judged against, so both samples must get
    // the same one.
    make_bam(dir.file("s0.bam"), sam_header(header) + sample0_records());
    make_bam(dir.file("s1.bam"), sam_header(header) + sample1_records());
    const std::string bam_list = dir.file("s0.bam") + " " + dir.file("s1.bam");
    const std::string chr1 = example_chr1;  // lines 2 to 5
    const order_case cases[] = {
        {"sorted in the header's order", chr1 + "chr2\t100\nchr2\t200\nchr10\t100\nchr10\t200\n", "", "", true},
        {"sorted as text: chr10 before chr2", chr1 + "chr10\t100\nchr10\t200\nchr2\t100\nchr2\t200\n",
         follows("chr2", 8, "chr10"), follows("chr2", 8, "chr10"), true},
        {"OTHER is the highest chromosome walked, not the last one",
         "#c\nchr10\t100\n" + chr1.substr(11) + "chr2\t100\n",
         follows("chr1", 3, "chr10") + follows("chr2", 7, "chr10"),
         follows("chr1", 3, "chr10") + follows("chr2", 7, "chr10"), false},
        {"a chromosome missing from the header counts for nothing",
         chr1 + "chrUn\t100\nchrUn\t50\nchr2\t100\n",
         "Warning: chromosome chrUn is not in the BAM header; its sites are skipped.\n",
         "Warning: chromosome chrUn is not in the BAM header; its sites are skipped.\n", true},
        // linkphase examines two runs (two names), so neither order is seen
        // there; blockphase walks all five.
        {"once per chromosome, and only where the walk goes",
         chr1 + "chr10\t100\nchr1\t7000\nchr10\t200\nchr1\t8000\nchr1\t7500\n",
         "Warning: chromosome chr1 returns at line 7 after another chromosome; sites from line 7 on "
             "are not examined.\n",
         follows("chr1", 7, "chr10") + goes_back("chr1", 8000, 7500, 10), true},
        {"a position that goes back, once per chromosome; equal neighbours do not",
         "#CHROM\tPOS\nchr1\t1500\nchr1\t1530\nchr1\t1530\nchr1\t1400\nchr1\t1300\nchr2\t300\nchr2\t200\n",
         goes_back("chr1", 1530, 1400, 5) + goes_back("chr2", 300, 200, 8),
         goes_back("chr1", 1530, 1400, 5) + goes_back("chr2", 300, 200, 8), false},
        {"equal positions alone are no descent", chr1 + "chr2\t100\nchr2\t100\nchr2\t100\n", "", "", true},
        {"a descent between two chromosomes is none",
         chr1 + "chr2\t100\nchr2\t200\n", "", "", true},
    };
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            write_file(dir.file("sites.vcf"), c.sites);
            const program_result result =
                run_with(program, dir.file("sites.vcf"), bam_list, "2", "100", dir.file("out"));
            // Equality of the whole text also catches a repeated warning, an extra one or a
            // changed order.
            EXPECT_EQ(result.err, program.name == "linkphase" ? c.linkphase_err : c.blockphase_err);
            // A warning must not turn into a failure: the run still ends with status 0.
            EXPECT_EQ(result.status, 0);
            // For the other cases only the warnings and the status are checked, not the results.
            if (c.example_result) {
                EXPECT_EQ(result.out, example_listing);
                EXPECT_EQ(read_file(dir.file("out.gen")), example_gen);
            }
        }
    }
}
