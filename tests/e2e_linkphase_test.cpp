#include <gtest/gtest.h>

#include <functional>

#include "linkphase_reads.h"
#include "program_run.h"
#include "sam_text.h"
#include "share_guess_fixture.h"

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

namespace {

// Two samples whose first mates (starting at 960 + k) show, at sites 1000,
// 1010 and 1020: sample 0 AGA 5 times and ATA 6 times, sample 1 AGA 4 times
// and CGC 7 times. Second mates lie at 1800 + k. Header: chr1, chr2.
struct three_site_samples {
    scratch_dir dir;
    std::string bam_list;
    explicit three_site_samples(bool index = false) {
        const auto letters = [](char a, char b, char c) {
            return site_letters{{1000, a}, {1010, b}, {1020, c}};
        };
        make_bam(dir.file("s0.bam"),
                 sam_header({"chr1", "chr2"}) +
                     group_records("r", "chr1", 960, 1800,
                                   {{5, letters('A', 'G', 'A'), {}}, {6, letters('A', 'T', 'A'), {}}}),
                 index);
        make_bam(dir.file("s1.bam"),
                 sam_header({"chr1", "chr2"}) +
                     group_records("r", "chr1", 960, 1800,
                                   {{4, letters('A', 'G', 'A'), {}}, {7, letters('C', 'G', 'C'), {}}}),
                 index);
        bam_list = dir.file("s0.bam") + " " + dir.file("s1.bam");
    }
    program_result run(const std::string& sites, const std::string& max_distance = "100") {
        write_file(dir.file("sites"), sites);
        return run_binary(LINKPHASE_BINARY,
                          {dir.file("sites"), bam_list, "2", max_distance, dir.file("out")});
    }
    std::string gen() { return read_file(dir.file("out.gen")); }
};

const char* const line_1000_1010 = "chr1:1000:1010\tAT\tCG\n";
const char* const listing_1000_1010 = "chr1:1000:1010\tAG {5} AT {6} \tAG {4} CG {7} \t\n";
const char* const line_1010_1000 = "chr1:1010:1000\tTA\tGC\n";
const char* const listing_1010_1000 = "chr1:1010:1000\tGA {5} TA {6} \tGA {4} GC {7} \t\n";
const char* const line_1010_1020 = "chr1:1010:1020\tTA\tGC\n";
const char* const listing_1010_1020 = "chr1:1010:1020\tGA {5} TA {6} \tGA {4} GC {7} \t\n";

std::string sites_text(const std::vector<std::pair<std::string, int>>& sites) {
    std::string text;
    for (const auto& site : sites) text += site.first + "\t" + std::to_string(site.second) + "\n";
    return text;
}

}  // namespace

// The same two sites listed again and again: pairs 1000/1010, 1010/1000,
// 1000/1010, ... take pools 0, 1, 2, 3, 0, ... A later pair replaces the
// tally of an earlier one with the same key, and a pool used a second time
// stands past the reads it has read, so it sees none of them again.
TEST(linkphase_end_to_end, pool_rotation_reuses_readers_that_have_read_past_the_reads) {
    const struct {
        int repeats;
        std::string gen;
        std::string out;
    } cases[] = {
        {1, line_1000_1010, listing_1000_1010},
        // pools 0, 1, 2: every pair is served by a fresh reader
        {2, std::string(line_1000_1010) + line_1010_1000,
         std::string(listing_1000_1010) + listing_1010_1000},
        // the fifth pair, 1000/1010, is pool 0's second query: nothing is left
        {3, line_1010_1000, listing_1010_1000},
        // the sixth pair, 1010/1000, is pool 1's second query
        {4, "", ""},
    };
    for (bool index : {false, true}) {
        three_site_samples samples(index);
        for (const auto& c : cases) {
            std::vector<std::pair<std::string, int>> sites;
            for (int r = 0; r < c.repeats; ++r) {
                sites.push_back({"chr1", 1000});
                sites.push_back({"chr1", 1010});
            }
            const program_result result = samples.run(sites_text(sites));
            EXPECT_EQ(result.status, 0) << c.repeats;
            // From the second repeat on, the list goes back from 1010 to 1000.
            EXPECT_EQ(result.err, c.repeats < 2 ? ""
                                                : "Warning: chromosome chr1 goes back from position 1010 to "
                                                  "1000 at line 3; reads may be missed.\n")
                << c.repeats;
            EXPECT_EQ(result.out, c.out) << c.repeats << " index " << index;
            EXPECT_EQ(samples.gen(), c.gen) << c.repeats << " index " << index;
        }
    }
}

// chr2 comes after chr1 in the BAM files, so a pool that served a chr2 pair
// has read past every chr1 read. The turn of the pools runs on over the end
// of a chromosome.
TEST(linkphase_end_to_end, pool_turn_carries_over_chromosome_ends) {
    three_site_samples samples;
    // Both orders that make the readers miss reads are warned about.
    const char* const chr2_goes_back =
        "Warning: chromosome chr2 goes back from position 1010 to 1000 at line 3; reads may be missed.\n";
    const auto chr1_follows_chr2 = [](const std::string& line) {
        return "Warning: chromosome chr1 at line " + line +
               " follows chromosome chr2 in the sites file but comes before it in the BAM header; "
               "reads may be missed.\n";
    };
    const std::string chr1 = "chr1\t1000\nchr1\t1010\nchr1\t1020\n";
    const struct {
        const char* name;
        std::string sites;
        std::string gen;
        std::string out;
        std::string err;
    } cases[] = {
        {"chr1 alone: pools 0 and 1", chr1, std::string(line_1000_1010) + line_1010_1020,
         std::string(listing_1000_1010) + listing_1010_1020, ""},
        {"two chr2 pairs first: chr1 on pools 2 and 3", "chr2\t1000\nchr2\t1010\nchr2\t1000\n" + chr1,
         std::string(line_1000_1010) + line_1010_1020,
         std::string(listing_1000_1010) + listing_1010_1020,
         std::string(chr2_goes_back) + chr1_follows_chr2("4")},
        {"three chr2 pairs first: chr1 on pools 3 and 0",
         "chr2\t1000\nchr2\t1010\nchr2\t1000\nchr2\t1010\n" + chr1, line_1000_1010, listing_1000_1010,
         std::string(chr2_goes_back) + chr1_follows_chr2("5")},
        {"rejected chr2 candidates take no turn",
         "chr2\t1000\nchr2\t1010\nchr2\t5000\nchr2\t5010\nchr2\t9000\n" + chr1,
         std::string(line_1000_1010) + line_1010_1020,
         std::string(listing_1000_1010) + listing_1010_1020, chr1_follows_chr2("6")},
    };
    for (const auto& c : cases) {
        const program_result result = samples.run(c.sites);
        EXPECT_EQ(result.status, 0) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
        EXPECT_EQ(result.out, c.out) << c.name;
        EXPECT_EQ(samples.gen(), c.gen) << c.name;
    }
}

// A pair on a chromosome the BAM header lacks, or whose first site is below
// 1, still takes its pool turn but queries no reader. The four chr1 pairs
// after it take pools 1, 2, 3 and 0; only the last, 1030/1040, differs
// between the samples, and pool 0 must still be at the start of the file.
TEST(linkphase_end_to_end, pairs_that_query_no_reader_still_take_their_turn) {
    scratch_dir dir;
    const auto letters = [](char a, char b) { return site_letters{{1030, a}, {1040, b}}; };
    make_bam(dir.file("s0.bam"),
             sam_header({"chr1"}) + group_records("r", "chr1", 960, 1800,
                                                  {{5, letters('A', 'G'), {}}, {6, letters('A', 'T'), {}}}));
    make_bam(dir.file("s1.bam"),
             sam_header({"chr1"}) + group_records("r", "chr1", 960, 1800,
                                                  {{4, letters('A', 'G'), {}}, {7, letters('C', 'G'), {}}}));
    const std::string chr1 = "chr1\t1000\nchr1\t1010\nchr1\t1020\nchr1\t1030\nchr1\t1040\n";
    const std::string line = "chr1:1030:1040\tAT\tCG\n";
    const struct {
        const char* name;
        std::string sites;
        std::string err;
        std::string out;
    } cases[] = {
        {"chromosome not in the header", "chrX\t500\nchrX\t510\n" + chr1,
         "Warning: chromosome chrX is not in the BAM header; its sites are skipped.\n",
         "chr1:1030:1040\tAG {5} AT {6} \tAG {4} CG {7} \t\n"},
        {"first site 0", "chr1\t0\nchr1\t5\n" + chr1, "",
         "chr1:1030:1040\tAG {5} AT {6} \tAG {4} CG {7} \t\n"},
        {"negative first site", "chr1\t-5\nchr1\t5\n" + chr1, "",
         "chr1:1030:1040\tAG {5} AT {6} \tAG {4} CG {7} \t\n"},
        // A pair that is queried: pool 0 stops at, and uses up, the first
        // read after site 100, one of the AG reads of each sample.
        {"queried pair at 100", "chr1\t100\nchr1\t110\n" + chr1, "",
         "chr1:1030:1040\tAG {4} AT {6} \tAG {3} CG {7} \t\n"},
    };
    for (const auto& c : cases) {
        write_file(dir.file("sites"), c.sites);
        const program_result result = run_binary(
            LINKPHASE_BINARY, {dir.file("sites"), dir.file("s0.bam") + " " + dir.file("s1.bam"), "2",
                               "100", dir.file("out")});
        EXPECT_EQ(result.status, 0) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
        EXPECT_EQ(result.out, c.out) << c.name;
        EXPECT_EQ(read_file(dir.file("out.gen")), line) << c.name;
    }
}

TEST(linkphase_end_to_end, each_missing_chromosome_is_named_once_in_first_seen_order) {
    three_site_samples samples;
    const program_result result = samples.run(
        "chrY\t5\nchrY\t10\nchrX\t1\nchr1\t1000\nchr1\t1010\nchrX\t7\nchrY\t8\nchrZ\t1\n");
    EXPECT_EQ(result.status, 0);
    // Runs chrY, chrX, chr1, chrX, chrY, chrZ: four names, so four runs are
    // walked; chrX is the first to come back (line 6, walked), and the sites
    // from line 7 on are not examined.
    EXPECT_EQ(result.err,
              "Warning: chromosome chrY is not in the BAM header; its sites are skipped.\n"
              "Warning: chromosome chrX is not in the BAM header; its sites are skipped.\n"
              "Warning: chromosome chrZ is not in the BAM header; its sites are skipped.\n"
              "Warning: chromosome chrX returns at line 6 after another chromosome; sites from "
              "line 7 on are not examined.\n");
    EXPECT_EQ(result.out, listing_1000_1010);
    EXPECT_EQ(samples.gen(), line_1000_1010);
}

// Runs chr1, chr2, chr1: two distinct names, so the walk ends after the chr2
// run. Were the second chr1 run walked (on a fresh pool), its pair would give
// the line again.
TEST(linkphase_end_to_end, chromosome_run_that_comes_back_is_not_walked) {
    three_site_samples samples;
    const program_result result =
        samples.run("#c\nchr1\t1000\nchr1\t1010\nchr2\t500\nchr2\t510\nchr1\t1000\nchr1\t1010\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err,
              "Warning: chromosome chr1 returns at line 6 after another chromosome; sites from "
              "line 6 on are not examined.\n");
    EXPECT_EQ(result.out, listing_1000_1010);
    EXPECT_EQ(samples.gen(), line_1000_1010);
}

// Runs chr1, chr2, chr1, chr3: three names, so the second chr1 run is walked
// (its pair gives the line a second time, served by a fresh pool) and chr3,
// which never came back, is the part not examined.
TEST(linkphase_end_to_end, walk_stops_after_as_many_runs_as_names) {
    three_site_samples samples;
    const program_result result = samples.run(
        "chr1\t1000\nchr1\t1010\nchr2\t500\nchr2\t510\nchr1\t1000\nchr1\t1010\nchr3\t1\nchr3\t2\n");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err,
              "Warning: chromosome chr3 is not in the BAM header; its sites are skipped.\n"
              "Warning: chromosome chr1 returns at line 5 after another chromosome; sites from "
              "line 7 on are not examined.\n"
              "Warning: chromosome chr1 at line 5 follows chromosome chr2 in the sites file but "
              "comes before it in the BAM header; reads may be missed.\n");
    EXPECT_EQ(result.out, std::string(listing_1000_1010) + listing_1000_1010);
    EXPECT_EQ(samples.gen(), std::string(line_1000_1010) + line_1000_1010);
}

// The sites file and BAM list in the forms users give them all read as the
// plain two-column file with two BAM paths.
TEST(linkphase_end_to_end, input_forms_that_read_the_same) {
    three_site_samples samples;
    const std::string s0 = samples.dir.file("s0.bam");
    const std::string s1 = samples.dir.file("s1.bam");
    const struct {
        const char* name;
        std::string sites;
        std::string bam_list;
        std::string count;
    } cases[] = {
        {"plain", "chr1\t1000\nchr1\t1010\n", s0 + " " + s1, "2"},
        {"crlf", "chr1\t1000\r\nchr1\t1010\r\n", s0 + " " + s1, "2"},
        {"vcf with header",
         "##fileformat=VCFv4.2\n##contig=<ID=chr1>\n"
         "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ts0\ts1\n"
         "chr1\t1000\trs1\tA\tC\t50\tPASS\t.\tGT\t0/0\t0/1\n"
         "chr1\t1010\t.\tG\tT\t50\tPASS\t.\tGT\t0/1\t0/0\n",
         s0 + " " + s1, "2"},
        {"vcf with crlf", "#CHROM\tPOS\tID\r\nchr1\t1000\trs1\r\nchr1\t1010\t.\r\n", s0 + " " + s1,
         "2"},
        {"last line without newline", "chr1\t1000\nchr1\t1010", s0 + " " + s1, "2"},
        {"bam list with runs of white space", "chr1\t1000\nchr1\t1010\n",
         "\n  " + s0 + " \t " + s1 + "\n", "2"},
        {"bam count below the list: later paths never opened", "chr1\t1000\nchr1\t1010\n",
         s0 + " " + s1 + " " + samples.dir.file("none1.bam") + " " + samples.dir.file("none2.bam"),
         "2"},
        {"count read by atoi rules", "chr1\t1000\nchr1\t1010\n", s0 + " " + s1, " 2samples"},
    };
    for (const auto& c : cases) {
        write_file(samples.dir.file("sites"), c.sites);
        const program_result result =
            run_binary(LINKPHASE_BINARY, {samples.dir.file("sites"), c.bam_list, c.count, "100",
                                          samples.dir.file("out")});
        EXPECT_EQ(result.status, 0) << c.name;
        EXPECT_EQ(result.err, "") << c.name;
        EXPECT_EQ(result.out, listing_1000_1010) << c.name;
        EXPECT_EQ(samples.gen(), line_1000_1010) << c.name;
    }
}

TEST(linkphase_end_to_end, distance_limit_of_the_walk) {
    three_site_samples samples;
    const struct {
        const char* max_distance;
        std::string gen;
    } cases[] = {
        {"100", std::string(line_1000_1010) + line_1010_1020},
        {"10", ""},  // a distance of 10 is not below 10
        {"0", ""},
        {"-5", ""},
    };
    for (const auto& c : cases) {
        const program_result result = samples.run("chr1\t1000\nchr1\t1010\nchr1\t1020\n", c.max_distance);
        EXPECT_EQ(result.status, 0) << c.max_distance;
        EXPECT_EQ(samples.gen(), c.gen) << c.max_distance;
    }
}

TEST(linkphase_end_to_end, single_sample_writes_nothing) {
    three_site_samples samples;
    write_file(samples.dir.file("sites"), "chr1\t1000\nchr1\t1010\n");
    const program_result result =
        run_binary(LINKPHASE_BINARY, {samples.dir.file("sites"), samples.dir.file("s0.bam"), "1",
                                      "100", samples.dir.file("out")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(samples.gen(), "");
}

// Keys are ordered as text: chr1:1000:1010 comes before chr1:100:110 (the
// digit 0 sorts before the colon), in the file and in the listing.
TEST(linkphase_end_to_end, output_lines_follow_the_byte_order_of_keys) {
    scratch_dir dir;
    const auto near100 = [](char a, char b) { return site_letters{{100, a}, {110, b}}; };
    const auto near1000 = [](char a, char b) { return site_letters{{1000, a}, {1010, b}}; };
    make_bam(dir.file("s0.bam"),
             sam_header({"chr1"}) +
                 group_records("p", "chr1", 60, 3000, {{5, near100('A', 'C'), {}}, {5, near100('G', 'C'), {}}}) +
                 group_records("r", "chr1", 960, 1800,
                               {{5, near1000('A', 'G'), {}}, {6, near1000('A', 'T'), {}}}));
    make_bam(dir.file("s1.bam"),
             sam_header({"chr1"}) +
                 group_records("p", "chr1", 60, 3000, {{5, near100('A', 'C'), {}}, {5, near100('A', 'T'), {}}}) +
                 group_records("r", "chr1", 960, 1800,
                               {{4, near1000('A', 'G'), {}}, {7, near1000('C', 'G'), {}}}));
    write_file(dir.file("sites"), "chr1\t100\nchr1\t110\nchr1\t1000\nchr1\t1010\n");
    const program_result result = run_binary(
        LINKPHASE_BINARY,
        {dir.file("sites"), dir.file("s0.bam") + " " + dir.file("s1.bam"), "2", "100", dir.file("out")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              std::string(listing_1000_1010) + "chr1:100:110\tAC {5} GC {5} \tAC {5} AT {5} \t\n");
    EXPECT_EQ(read_file(dir.file("out.gen")), std::string(line_1000_1010) + "chr1:100:110\tGC\tAT\n");
}

// Long-range links: first mates (from 960 + k) are retained at site 1000,
// second mates (from 1360 + k) at site 1400, so each read pair links
// CHROM:1000:1400. Sample 0 shows A at 1000 and G or T at 1400, sample 1 C
// and G or T. The pair 1000/1050 gives its own line (sample 0 AA, sample 1
// CA). A chromosome name may hold colons: the pileup test still looks at
// the name's own pileups.
TEST(linkphase_end_to_end, links_through_the_mates_of_read_pairs) {
    const auto first = [](char at1000) { return site_letters{{1000, at1000}}; };
    const auto mate = [](char at1400) { return site_letters{{1400, at1400}}; };
    for (const std::string chromosome : {"chr1", "HLA-A*01:01"}) {
        const std::string sites = chromosome + "\t1000\n" + chromosome + "\t1050\n" + chromosome +
                                  "\t1400\n" + chromosome + "\t1450\n";
        const std::string pair_line = chromosome + ":1000:1050\tAA\tCA\n";
        const std::string link_line = chromosome + ":1000:1400\tAG\tCG\n";
        const std::string sample1 = group_records(
            "r", chromosome, 960, 1360, {{3, first('C'), mate('G')}, {3, first('C'), mate('T')}});
        const std::string linked = group_records(
            "r", chromosome, 960, 1360, {{3, first('A'), mate('G')}, {3, first('A'), mate('T')}});
        const struct {
            const char* name;
            std::string sample0;
            std::string gen;
            std::string out;
        } cases[] = {
            {"linked", linked, pair_line + link_line,
             chromosome + ":1000:1050\tAA {6} \tCA {6} \t\n" + chromosome +
                 ":1000:1400\tAG {3} AT {3} \tCG {3} CT {3} \t\n"},
            // AT 2 fails the link depth of 3; the pair's AA 5 passes.
            {"two reads of a link",
             group_records("r", chromosome, 960, 1360,
                           {{3, first('A'), mate('G')}, {2, first('A'), mate('T')}}),
             pair_line, chromosome + ":1000:1050\tAA {5} \tCA {6} \t\n"},
            // A lone second mate showing C at 1000 puts C in sample 0's
            // pileup there: the difference is no longer private. It adds
            // nothing to the pair tally.
            {"shared letter in the pileup", linked + second_mate_record("lone", chromosome, 975, first('C')),
             pair_line, chromosome + ":1000:1050\tAA {6} \tCA {6} \t\n"},
        };
        for (const auto& c : cases) {
            scratch_dir dir;
            make_bam(dir.file("s0.bam"), sam_header({chromosome}) + c.sample0);
            make_bam(dir.file("s1.bam"), sam_header({chromosome}) + sample1);
            write_file(dir.file("sites"), sites);
            const program_result result =
                run_binary(LINKPHASE_BINARY, {dir.file("sites"), dir.file("s0.bam") + " " + dir.file("s1.bam"),
                                              "2", "100", dir.file("out")});
            EXPECT_EQ(result.status, 0) << chromosome << ": " << c.name;
            EXPECT_EQ(result.err, "") << chromosome << ": " << c.name;
            EXPECT_EQ(result.out, c.out) << chromosome << ": " << c.name;
            EXPECT_EQ(read_file(dir.file("out.gen")), c.gen) << chromosome << ": " << c.name;
        }
    }
}

// Output goes chromosome by chromosome in walk order (chr2 listed first),
// pair lines before link lines, and nothing of one chromosome's reads or
// tallies reaches the next one's stages.
TEST(linkphase_end_to_end, chromosomes_are_written_one_after_another) {
    const auto first = [](char at1000) { return site_letters{{1000, at1000}}; };
    const auto mate = [](char at1400) { return site_letters{{1400, at1400}}; };
    const auto sample = [&](char at1000, const std::string& prefix, const std::string& chromosome) {
        return group_records(prefix, chromosome, 960, 1360,
                             {{3, first(at1000), mate('G')}, {3, first(at1000), mate('T')}});
    };
    scratch_dir dir;
    make_bam(dir.file("s0.bam"), sam_header({"chr1", "chr2"}) + sample('A', "a", "chr1") + sample('A', "b", "chr2"));
    make_bam(dir.file("s1.bam"), sam_header({"chr1", "chr2"}) + sample('C', "a", "chr1") + sample('C', "b", "chr2"));
    std::string sites;
    for (const char* chromosome : {"chr2", "chr1"})
        for (int position : {1000, 1050, 1400, 1450})
            sites += std::string(chromosome) + "\t" + std::to_string(position) + "\n";
    write_file(dir.file("sites"), sites);
    // The number of threads changes nothing of the output.
    for (const std::vector<std::string>& threads :
         {std::vector<std::string>{}, {"--threads", "1"}, {"-t", "3"}, {"--threads=8"}}) {
        std::vector<std::string> arguments = threads;
        for (const std::string& argument :
             {dir.file("sites"), dir.file("s0.bam") + " " + dir.file("s1.bam"), std::string("2"),
              std::string("100"), dir.file("out")})
            arguments.push_back(argument);
        const program_result result = run_binary(LINKPHASE_BINARY, arguments);
        const std::string label = threads.empty() ? "default threads" : threads.back();
        EXPECT_EQ(result.status, 0) << label;
        EXPECT_EQ(result.err,
                  "Warning: chromosome chr1 at line 5 follows chromosome chr2 in the sites file but "
                  "comes before it in the BAM header; reads may be missed.\n")
            << label;
        EXPECT_EQ(read_file(dir.file("out.gen")),
                  "chr2:1000:1050\tAA\tCA\n"
                  "chr2:1000:1400\tAG\tCG\n"
                  "chr1:1000:1050\tAA\tCA\n"
                  "chr1:1000:1400\tAG\tCG\n")
            << label;
        EXPECT_EQ(result.out,
                  "chr2:1000:1050\tAA {6} \tCA {6} \t\n"
                  "chr2:1000:1400\tAG {3} AT {3} \tCG {3} CT {3} \t\n"
                  "chr1:1000:1050\tAA {6} \tCA {6} \t\n"
                  "chr1:1000:1400\tAG {3} AT {3} \tCG {3} CT {3} \t\n")
            << label;
    }
}

// Sample s is path s of the list: the columns follow the list's order.
TEST(linkphase_end_to_end, samples_follow_the_order_of_the_bam_list) {
    three_site_samples samples;
    write_file(samples.dir.file("sites"), "chr1\t1000\nchr1\t1010\n");
    const program_result result = run_binary(
        LINKPHASE_BINARY, {samples.dir.file("sites"), samples.dir.file("s1.bam") + " " + samples.dir.file("s0.bam"),
                           "2", "100", samples.dir.file("out")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "chr1:1000:1010\tAG {4} CG {7} \tAG {5} AT {6} \t\n");
    EXPECT_EQ(samples.gen(), "chr1:1000:1010\tCG\tAT\n");
}

TEST(linkphase_end_to_end, help_and_version) {
    for (const char* option : {"--help", "-h"}) {
        const program_result result = run_binary(LINKPHASE_BINARY, {option});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out.rfind("Usage: linkphase", 0), 0u) << result.out;
        EXPECT_EQ(result.err, "");
    }
    const program_result version = run_binary(LINKPHASE_BINARY, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("linkphase ", 0), 0u);
    const program_result other = run_binary(LINKPHASE_BINARY, {"--helpme"});
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(other.err, "Unknown option: --helpme.\nTry 'linkphase --help'.\n");
    // Among other arguments too.
    const program_result among = run_binary(LINKPHASE_BINARY, {"a", "b", "--help"});
    EXPECT_EQ(among.status, 0);
    EXPECT_EQ(among.out.rfind("Usage: linkphase", 0), 0u) << among.out;
}

namespace {

// A record whose aligned bases (with '-' for deletions and 'N' for skipped
// bases, as the alignment shows them) are 'A' except at the given sites; the
// sequence is what the CIGAR takes of them, after `clipped` soft-clipped Cs.
std::string shaped_record(const std::string& name, int flag, int start, const std::string& cigar,
                          const site_letters& letters, size_t clipped = 0) {
    std::string aligned;
    std::string sequence(clipped, 'C');
    size_t length = 0;
    for (char c : cigar) {
        if (c >= '0' && c <= '9') {
            length = length * 10 + static_cast<size_t>(c - '0');
            continue;
        }
        if (c == 'M' || c == 'I') aligned.append(length, 'A');
        if (c == 'D') aligned.append(length, '-');
        if (c == 'N') aligned.append(length, 'N');
        length = 0;
    }
    for (const auto& letter : letters) {
        const int index = letter.first - start;
        if (index >= 0 && index < static_cast<int>(aligned.size()) &&
            aligned[static_cast<size_t>(index)] == 'A')
            aligned[static_cast<size_t>(index)] = letter.second;
    }
    for (char c : aligned)
        if (c != '-' && c != 'N') sequence += c;
    return sam_record(name, flag, "chr1", start, cigar, sequence);
}

}  // namespace

// Which reads count at the pair 1000/1010, and the letters they show there.
TEST(linkphase_end_to_end, alignment_shapes_at_a_site_pair) {
    const site_letters ag{{1000, 'A'}, {1010, 'G'}};
    const site_letters at{{1000, 'A'}, {1010, 'T'}};
    const site_letters cg{{1000, 'C'}, {1010, 'G'}};
    const int first = 0x1 | 0x2 | 0x40;
    // Both samples: two reads with a deletion over 1000 show "-" there.
    const std::string gaps = shaped_record("g0", first, 980, "15M10D75M", {{1010, 'G'}}) +
                             shaped_record("g1", first, 981, "15M10D75M", {{1010, 'G'}});
    std::string sample0 = gaps;
    for (int k = 0; k < 3; ++k)  // counted: AG 3
        sample0 += shaped_record("n" + std::to_string(k), first, 960 + k, "100M", ag);
    for (int k = 0; k < 3; ++k)  // a deletion before the sites: AT 3
        sample0 += shaped_record("d" + std::to_string(k), first, 963 + k, "30M5D65M", at);
    for (int k = 0; k < 2; ++k)  // soft clips are not in the aligned bases: AT 2
        sample0 += shaped_record("s" + std::to_string(k), first, 966 + k, "5S95M", at, 5);
    for (int k = 0; k < 3; ++k)  // an insertion drops the read
        sample0 += shaped_record("i" + std::to_string(k), first, 968 + k, "50M2I48M", ag);
    for (int k = 0; k < 2; ++k)  // unpaired: never used
        sample0 += shaped_record("u" + std::to_string(k), 0, 971 + k, "100M", ag);
    for (int k = 0; k < 2; ++k)  // second mates: not tallied
        sample0 += shaped_record("m" + std::to_string(k), 0x1 | 0x80, 973 + k, "100M", ag);
    for (int k = 0; k < 2; ++k)  // 1010 lies in a skipped region: N there, passed over
        sample0 += shaped_record("k" + std::to_string(k), first, 985 + k, "20M30N50M", {});
    std::string sample1 = gaps;
    for (int k = 0; k < 4; ++k) sample1 += shaped_record("a" + std::to_string(k), first, 960 + k, "100M", ag);
    for (int k = 0; k < 7; ++k) sample1 += shaped_record("c" + std::to_string(k), first, 964 + k, "100M", cg);

    scratch_dir dir;
    make_bam(dir.file("s0.bam"), sam_header({"chr1"}) + sample0);
    make_bam(dir.file("s1.bam"), sam_header({"chr1"}) + sample1);
    write_file(dir.file("sites"), "chr1\t1000\nchr1\t1010\n");
    const program_result result = run_binary(
        LINKPHASE_BINARY,
        {dir.file("sites"), dir.file("s0.bam") + " " + dir.file("s1.bam"), "2", "100", dir.file("out")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "chr1:1000:1010\t-G {2} AG {3} AT {5} \t-G {2} AG {4} CG {7} \t\n");
    EXPECT_EQ(read_file(dir.file("out.gen")), "chr1:1000:1010\tAT\tCG\n");
}

// With an index and threads to spare, the pairs of two samples are taken
// from shares of their files (here the same one). The second share starts
// where the read at 16301 is the first record; its guess gives that read to
// the pair at 16440, but the whole stream uses it up finishing the pair at
// 16200 of the same reader pool. The share is read again from where the
// first one left the pools, as on one thread.
TEST(linkphase_end_to_end, a_share_started_from_a_wrong_guess_is_read_again) {
    scratch_dir dir;
    const std::string bam = dir.file("s.bam");
    make_gap_bam(bam, "c1", 67);
    write_file(dir.file("sites"), gap_sites("c1"));
    const auto run = [&](const char* threads) {
        return outputs_at_threads(LINKPHASE_BINARY, threads, dir,
                                  {dir.file("sites"), bam + " " + bam, "2", "50", dir.file("out")});
    };
    const auto one = run("1");
    EXPECT_NE(one[1].find("2 reads taken at 10 pairs"), std::string::npos) << one[1];
    EXPECT_EQ(run("4"), one);
}

namespace {

// Six read pairs of each sample on `chromosome`, named CHROMOSOME_K, first
// mates from 990 and second mates from 1300: at the sites 1000 and 1010
// both samples show AG, the first AT besides and the second CG, which makes
// the line "CHROMOSOME:1000:1010\tAT\tCG".
void add_differing_pairs(const std::string& chromosome, std::string& sample0, std::string& sample1) {
    for (int k = 0; k < 6; ++k) {
        const std::string read = chromosome + "_" + std::to_string(k);
        const bool shared = k % 2 == 0;
        sample0 += first_mate_record(read, chromosome, 990 + k,
                                     {{1000, 'A'}, {1010, shared ? 'G' : 'T'}});
        sample1 += first_mate_record(read, chromosome, 990 + k,
                                     {{1000, shared ? 'A' : 'C'}, {1010, 'G'}});
    }
    for (int k = 0; k < 6; ++k) {
        const std::string read = chromosome + "_" + std::to_string(k);
        sample0 += second_mate_record(read, chromosome, 1300 + k, {});
        sample1 += second_mate_record(read, chromosome, 1300 + k, {});
    }
}

}  // namespace

// More than 64 small chromosomes, as the scaffolds of a draft assembly,
// are read as streams on any number of threads, with the lines of one.
TEST(linkphase_end_to_end, many_small_chromosomes_give_one_answer_for_any_thread_count) {
    scratch_dir dir;
    std::vector<std::string> names;
    for (int c = 0; c < 80; ++c) names.push_back("scaffold" + std::to_string(c));
    std::string sites = "#CHROM\tPOS\n";
    std::string sample0 = sam_header(names);
    std::string sample1 = sample0;
    for (const auto& name : names) {
        sites += name + "\t1000\n" + name + "\t1010\n";
        add_differing_pairs(name, sample0, sample1);
    }
    make_bam(dir.file("s0.bam"), sample0, true);
    make_bam(dir.file("s1.bam"), sample1, true);
    write_file(dir.file("sites"), sites);
    const std::vector<std::string> positional = {
        dir.file("sites"), dir.file("s0.bam") + " " + dir.file("s1.bam"), "2", "50", dir.file("out")};
    const auto one = outputs_at_threads(LINKPHASE_BINARY, "1", dir, positional);
    EXPECT_EQ(std::count(one[2].begin(), one[2].end(), '\n'), 80) << one[2];
    for (const char* threads : {"4", "15"})
        EXPECT_EQ(outputs_at_threads(LINKPHASE_BINARY, threads, dir, positional), one);
}

namespace {

// Two samples over chr1 and chr2, whose pairs are done within the first
// sites; sample 0 holds a supplementary alignment of each chromosome's read
// CHR_0 far on, at sites 60000 and 60010, which comes back once its read
// has been let go. `sa_tag` gives the SA tags of CHR_0's first mate: that
// of its primary alignment (listing the supplementary one) and that of the
// supplementary one (listing the primary); empty for none. With `secondary`,
// the far alignment is a secondary one without a sequence, as aligners
// write them. Returns the positional arguments.
std::vector<std::string> write_comeback_files(const scratch_dir& dir,
                                              const std::function<std::string(const std::string&, bool)>& sa_tag,
                                              bool secondary = false) {
    const std::vector<std::string> chromosomes{"chr1", "chr2"};
    std::string sample0 = sam_header(chromosomes);
    std::string sample1 = sample0;
    std::string sites = "#CHROM\tPOS\n";
    const auto tagged = [](std::string record, const std::string& tag) {
        if (!tag.empty()) record.insert(record.size() - 1, "\tSA:Z:" + tag);
        return record;
    };
    for (const auto& chromosome : chromosomes) {
        // Sites every 10 bases past the reads, so that every reader pool
        // has passed them when the first stretch ends and they are let go.
        for (int site = 1000; site <= 1200; site += 10)
            sites += chromosome + "\t" + std::to_string(site) + "\n";
        sites += chromosome + "\t60000\n" + chromosome + "\t60010\n";
        std::string pairs;
        add_differing_pairs(chromosome, pairs, sample1);
        // The first line is CHR_0's first mate.
        const size_t first_line = pairs.find('\n') + 1;
        sample0 += tagged(pairs.substr(0, first_line), sa_tag(chromosome, true)) + pairs.substr(first_line);
        sample0 += tagged(secondary ? sam_record(chromosome + "_0", 0x1 | 0x40 | 0x100, chromosome, 59990,
                                                 "100M", "*")
                                    : sam_record(chromosome + "_0", 0x1 | 0x40 | 0x800, chromosome, 59990,
                                                 "100M", read_bases(59990, {{60000, 'A'}, {60010, 'G'}})),
                          sa_tag(chromosome, false));
    }
    make_bam(dir.file("s0.bam"), sample0, true);
    make_bam(dir.file("s1.bam"), sample1, true);
    write_file(dir.file("sites"), sites);
    return {dir.file("sites"), dir.file("s0.bam") + " " + dir.file("s1.bam"), "2", "50", dir.file("out")};
}

// linkphase on `threads` threads with the options `extra`.
program_result run_at_threads(const char* threads, const std::vector<std::string>& positional,
                              const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments = extra;
    arguments.insert(arguments.end(), {"--threads", threads});
    arguments.insert(arguments.end(), positional.begin(), positional.end());
    return run_binary(LINKPHASE_BINARY, arguments);
}

std::string comeback_warning(const scratch_dir& dir) {
    return "Warning: input BAM file " + dir.file("s0.bam") +
           " has alignments of a read that come back on chromosome chr1 "
           "(supplementary or secondary alignments, or a read name used "
           "twice); every read of such a chromosome is kept to its end, "
           "which takes more memory.\n";
}

}  // namespace

// On a chromosome of 2^31 - 1 bases (the longest a BAM file holds), a
// record that ends past the last position is read, past every site.
TEST(linkphase_end_to_end, records_past_the_last_site_position_are_read) {
    scratch_dir dir;
    const std::string header = "@HD\tVN:1.6\tSO:coordinate\n@SQ\tSN:chr1\tLN:2147483647\n";
    std::string samples[2];
    for (int k = 0; k < 6; ++k) {
        samples[0] += first_mate_record("a" + std::to_string(k), "chr1", 960 + k, {{1000, 'C'}, {1050, 'G'}});
        samples[1] += first_mate_record("b" + std::to_string(k), "chr1", 960 + k, {{1000, 'T'}, {1050, 'G'}});
    }
    const std::string bases(100, 'A');
    const std::string far = "f\t67\tchr1\t2147483600\t60\t100M\t=\t2147483600\t0\t" + bases + "\t*\n"
                            "f\t131\tchr1\t2147483600\t60\t100M\t=\t2147483600\t0\t" + bases + "\t*\n";
    write_file(dir.file("sites"), "chr1\t1000\nchr1\t1050\n");
    for (const char* binary : {LINKPHASE_BINARY, BLOCKPHASE_BINARY}) {
        std::string outputs[2];
        for (int with_far = 0; with_far < 2; ++with_far) {
            make_bam(dir.file("s0.bam"), header + samples[0] + (with_far ? far : ""));
            make_bam(dir.file("s1.bam"), header + samples[1] + (with_far ? far : ""));
            std::vector<std::string> arguments = {dir.file("sites"), dir.file("s0.bam") + " " + dir.file("s1.bam"),
                                                  "2", "100", dir.file("out")};
            if (binary == std::string(BLOCKPHASE_BINARY)) arguments.push_back("2");
            const program_result result = run_binary(binary, arguments);
            EXPECT_EQ(result.status, 0) << binary << ": " << result.err;
            EXPECT_EQ(result.err, "") << binary;
            outputs[with_far] = result.out + read_file(dir.file("out.gen"));
        }
        if (binary == std::string(LINKPHASE_BINARY)) {
            EXPECT_NE(outputs[0], "");
        }
        EXPECT_EQ(outputs[1], outputs[0]) << binary;
    }
}

// Where a read comes back, its sample's file is read again: a sample given
// as a pipe cannot be, which is an error that names it (the pipe would have
// been opened again and read from where it stood, or a named pipe waited
// for a writer for ever).
TEST(linkphase_end_to_end, a_sample_from_a_pipe_is_not_read_again) {
    scratch_dir dir;
    auto positional = write_comeback_files(dir, [](const std::string&, bool) { return ""; });
    positional[1] = "/dev/stdin " + dir.file("s1.bam");
    for (const char* threads : {"1", "4"}) {
        std::vector<std::string> arguments = {"-c", "cat \"$0\" | exec \"$@\"", dir.file("s0.bam"),
                                              LINKPHASE_BINARY, "--threads", threads};
        arguments.insert(arguments.end(), positional.begin(), positional.end());
        const program_result result = run_binary("/bin/sh", arguments);
        EXPECT_EQ(result.status, 1) << threads;
        EXPECT_EQ(result.err, "/dev/stdin: cannot be read again (not a regular file, such as a pipe)\n"
                              "Could not read input BAM file.\n")
            << threads;
        EXPECT_FALSE(file_exists(dir.file("out.gen")));
    }
    // A pipe goes back to its start only within its first block, where a
    // header of 2,000 references does not fit.
    std::string sam = "@HD\tVN:1.6\tSO:coordinate\n";
    for (int c = 0; c < 2000; ++c) sam += "@SQ\tSN:c" + std::to_string(c) + "\tLN:100000\n";
    make_bam(dir.file("large.bam"), sam);
    for (const char* binary : {LINKPHASE_BINARY, BLOCKPHASE_BINARY}) {
        std::vector<std::string> arguments = {"-c", "cat \"$0\" | exec \"$@\"", dir.file("large.bam"), binary,
                                              positional[0], "/dev/stdin", "1", "50", dir.file("large")};
        if (binary == std::string(BLOCKPHASE_BINARY)) arguments.push_back("3");
        const program_result result = run_binary("/bin/sh", arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "/dev/stdin: cannot seek in the file (a pipe whose header is larger than "
                              "its first block)\nCould not open input BAM file.\n");
    }
}

// A supplementary alignment of a read whose pair was done comes back a
// stretch later on the chromosome (after its read was let go): the sample
// keeps every read from there on, and the file is named once in a warning,
// on any number of threads. Left out by its flag, it comes back no more.
TEST(linkphase_end_to_end, a_read_that_comes_back_is_warned_about_once) {
    scratch_dir dir;
    const auto positional = write_comeback_files(dir, [](const std::string&, bool) { return ""; });
    std::string gen;
    // On 12 threads each sample's reads are entered in two parts.
    for (const char* threads : {"1", "4", "12"}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        const auto kept = run_at_threads(threads, positional);
        EXPECT_EQ(kept.status, 0);
        EXPECT_EQ(kept.err, comeback_warning(dir));
        if (gen.empty()) gen = read_file(dir.file("out.gen"));
        EXPECT_EQ(read_file(dir.file("out.gen")), gen);
        EXPECT_NE(gen.find("chr2:1000:1010\tAT\tCG\n"), std::string::npos) << gen;
        const auto left_out = run_at_threads(threads, positional, {"--exclude-flags", "0x900"});
        EXPECT_EQ(left_out.status, 0);
        EXPECT_EQ(left_out.err, "");
    }
}

// The SA tags of a chimeric read list its other alignments: a read is kept
// until they are passed, so that none comes back, with the lines of a run
// that kept every read. Alignments listed on another chromosome, or a tag
// that does not read as a list, keep nothing, and the read comes back.
TEST(linkphase_end_to_end, a_read_is_kept_for_the_other_alignments_its_sa_tags_list) {
    scratch_dir reference_dir;
    const auto reference_arguments =
        write_comeback_files(reference_dir, [](const std::string&, bool) { return ""; });
    const auto kept_all = outputs_at_threads(LINKPHASE_BINARY, "1", reference_dir, reference_arguments);
    const auto listed = [](const std::string& chromosome, bool primary) {
        return primary ? chromosome + ",59991,+,10S90M,60,0;chrM,5,-,100M,60,0;"
                       : chromosome + ",991,+,100M,60,0;";
    };
    const struct {
        const char* what;
        std::function<std::string(const std::string&, bool)> sa_tag;
        bool comes_back;
    } cases[] = {
        {"listed on its chromosome", listed, false},
        {"listed on another chromosome",
         [](const std::string&, bool) { return "chrX,59991,+,100M,60,0;"; }, true},
        {"not a list", [](const std::string& chromosome, bool) { return chromosome + ",x59991,+;"; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        const auto positional = write_comeback_files(dir, c.sa_tag);
        for (const char* threads : {"1", "4", "12"}) {
            SCOPED_TRACE(std::string("threads ") + threads);
            const auto outputs = outputs_at_threads(LINKPHASE_BINARY, threads, dir, positional);
            EXPECT_EQ(outputs[2], kept_all[2]);
            EXPECT_EQ(outputs[1].find(comeback_warning(dir)) != std::string::npos, c.comes_back) << outputs[1];
        }
    }
}

// A secondary alignment without a sequence shows nothing at any site: its
// read is not brought back for it, and the lines are those of a run that
// leaves it out.
TEST(linkphase_end_to_end, a_secondary_alignment_without_bases_brings_no_read_back) {
    scratch_dir dir;
    const auto positional =
        write_comeback_files(dir, [](const std::string&, bool) { return ""; }, true);
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        const auto kept = run_at_threads(threads, positional);
        EXPECT_EQ(kept.status, 0);
        EXPECT_EQ(kept.err, "");
        const std::string gen = read_file(dir.file("out.gen"));
        EXPECT_NE(gen.find("chr2:1000:1010\tAT\tCG\n"), std::string::npos) << gen;
        EXPECT_EQ(run_at_threads(threads, positional, {"--exclude-flags", "0x100"}).status, 0);
        EXPECT_EQ(read_file(dir.file("out.gen")), gen);
    }
}
