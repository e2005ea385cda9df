// The table of results, the run summary and the warnings for runs in which
// nothing could be examined or counted, end to end.
#include <gtest/gtest.h>

#include <cstdio>

#include "fault_fixtures.h"
#include "linkphase_reads.h"
#include "program_run.h"
#include "sam_text.h"

namespace {

const std::string table_head =
    "key\tstage\tfrom_sample\tto_sample\tfrom_haplotype\tto_haplotype\tsite\tchange";

// `text` with the mapping quality (fifth field) of every SAM record set to `quality`.
std::string with_mapq(const std::string& text, int quality) {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        size_t field = 0;
        // Stops on the fourth tab, the one before the mapping quality, or at npos on a line with
        // fewer tabs. In "d0\t1024\tc1\t990\t..." the tabs are at 2, 7, 10 and 14, so the quality
        // starts at 15.
        for (int tabs = 0; tabs < 4 && field != std::string::npos; ++tabs) field = line.find('\t', field + 1);
        // Header lines also hold tabs, so they are told apart by their '@' and kept. The old value
        // is cut out up to the next tab, whatever its width; a record that ended with the fifth
        // field would make substr throw.
        if (line[0] != '@' && field != std::string::npos)
            line = line.substr(0, field + 1) + std::to_string(quality) +
                   line.substr(line.find('\t', field + 1));
        // Puts back the newline that the split removed, and adds one to a last line that had none,
        // so the result can be joined with more records.
        out += line + "\n";
        start = end + 1;
    }
    return out;
}

// The ID is the same for every sample, so a header can take just one of these lines. The text goes
// after sam_header and before the first record.
std::string read_group(const std::string& sample) { return "@RG\tID:g\tSM:" + sample + "\n"; }

// `count` reads named prefix0, ... of `length` bases from 1-based start + k % 3
// showing haplotype[j] at sites[j], 'A' elsewhere, with `flag` and `cigar`
// (a plain match by default).
std::string block_reads(const std::string& prefix, int count, int flag, int start, int length,
                        const std::vector<int>& sites, const std::string& haplotype,
                        const std::string& cigar = "") {
    std::string records;
    for (int k = 0; k < count; ++k) {
        // The starts cycle over three positions: from 990 the reads begin at 990, 991 and 992, and
        // site 1000 lies at index 10, 9 and 8 of their bases.
        const int at = start + k % 3;
        std::string text(static_cast<size_t>(length), 'A');
        // A site outside the read is skipped, but haplotype needs a letter for each site. The
        // index is the plain distance from the start and takes no account of `cigar`: with
        // 20M1I39M from 990, the letter for 1020 goes to index 30, which the insertion aligns to
        // 1019.
        for (size_t j = 0; j < sites.size(); ++j)
            if (sites[j] - at >= 0 && sites[j] - at < length)
                text[static_cast<size_t>(sites[j] - at)] = haplotype[j];
        // Numbering restarts at 0 in each call, so calls that feed one BAM file need different
        // prefixes to keep the read names apart.
        records += sam_record(prefix + std::to_string(k), flag, "c1", at,
                              cigar.empty() ? std::to_string(length) + "M" : cigar, text);
    }
    return records;
}

}  // namespace

// Three samples, the first two alike: the .gen line loses its key and the
// first sample's column, the table names the key, the samples (from the
// read groups, repeated names made unique; the file name without a read
// group), the site and the change.
TEST(result_table_end_to_end, linkphase_rows_name_what_the_gen_line_leaves_out) {
    scratch_dir dir;
    make_bam(dir.file("s0.bam"), sam_header({"chr1"}) + read_group("twin") + sample0_records());
    make_bam(dir.file("s1.bam"), sam_header({"chr1"}) + read_group("twin") + sample0_records());
    make_bam(dir.file("third.bam"), sam_header({"chr1"}) + sample1_records());
    write_file(dir.file("sites"), example_sites);
    // The BAM paths form a single argument, separated by spaces; the number of files follows as an
    // argument of its own.
    const std::string bams = dir.file("s0.bam") + " " + dir.file("s1.bam") + " " + dir.file("third.bam");
    // The same run without --table gives the .gen file and listing that the run with it must
    // match.
    const program_result plain =
        run_binary(LINKPHASE_BINARY, {dir.file("sites"), bams, "3", "100", dir.file("plain")});
    const program_result result = run_binary(
        LINKPHASE_BINARY, {dir.file("sites"), bams, "3", "100", dir.file("out"), "--table", dir.file("t.tsv")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(read_file(dir.file("out.gen")), "AT\tCG\n");
    EXPECT_EQ(result.out, "chr1:1500:1530\tAG {5} AT {6} \tAG {5} AT {6} \tAG {4} CG {7} \t\n");
    EXPECT_EQ(read_file(dir.file("out.gen")), read_file(dir.file("plain.gen")));
    EXPECT_EQ(result.out, plain.out);
    // The .gen line sets AT against CG, which differ at both sites. The row goes from AG to CG
    // instead, which differ in the first letter alone, so it can name one site, 1500, and one
    // change, A>C.
    EXPECT_EQ(read_file(dir.file("t.tsv")),
              table_head + "\ttwin\ttwin_2\tthird\n"
              "chr1:1500:1530\tpair\ttwin_2\tthird\tAG\tCG\t1500\tA>C\tAG:5,AT:6\tAG:5,AT:6\tAG:4,CG:7\n");
}

TEST(result_table_end_to_end, link_and_block_rows_in_the_order_of_the_gen_lines) {
    // The bundled example: three pair lines, then two link lines.
    const std::string example = std::string(TEST_SOURCE_DIR) + "/../examples/";
    // The file names without .bam are the sample names expected in the table head.
    const std::string bams = example + "a.bam " + example + "b.bam " + example + "c.bam";
    scratch_dir dir;
    const program_result link = run_binary(
        LINKPHASE_BINARY, {"--table=" + dir.file("l.tsv"), example + "sites.vcf", bams, "3", "100", dir.file("l")});
    EXPECT_EQ(link.status, 0) << link.err;
    // The site follows the order of the key, not of the positions: CT to CC under 2000:2200
    // changes the second letter and TC to CC under 2200:2000 the first, and both mean 2200.
    EXPECT_EQ(read_file(dir.file("l.tsv")),
              table_head + "\ta\tb\tc\n"
              "chr1:1000:1025\tpair\ta\tb\tAT\tAA\t1025\tT>A\tAT:30,CT:21\tAA:10,CT:12\tAT:21,CT:10\n"
              "chr1:1025:1045\tpair\ta\tb\tTA\tAA\t1025\tT>A\tTA:29,TC:25\tAA:14,TC:15\tTA:20,TC:13\n"
              "chr1:2200:2250\tpair\ta\tb\tTC\tCC\t2200\tT>C\tTC:4,TG:6\tCC:14,CG:15\tTC:11,TG:10\n"
              "chr1:2000:2200\tlink\ta\tb\tCT\tCC\t2200\tT>C\tCT:11,GT:5\tCC:10,GC:7\tCT:7,GT:8\n"
              "chr1:2200:2000\tlink\ta\tb\tTC\tCC\t2200\tT>C\tTC:11,TG:4\tCC:11,CG:9\tTC:6,TG:10\n");
#ifdef BLOCKPHASE_BINARY
    // Here --table stands after the positional arguments and takes its value as a separate
    // argument; the linkphase run above puts it first and joins the value with '='. The "3" after
    // the prefix is blockphase's own extra argument.
    const program_result block = run_binary(
        BLOCKPHASE_BINARY, {example + "sites.vcf", bams, "3", "100", dir.file("b"), "3", "--table", dir.file("b.tsv")});
    EXPECT_EQ(block.status, 0) << block.err;
    EXPECT_EQ(read_file(dir.file("b.tsv")),
              table_head + "\ta\tb\tc\n"
              "chr1:1000:1025:1045\tblock\ta\tb\tATA\tAAA\t1025\tT>A\tATA:33,CTC:22\tAAA:24,CTC:20\tATA:27,CTC:25\n"
              "chr1:1025:1045\tblock\ta\tb\tTA\tAA\t1025\tT>A\tTA:44,TC:36\tAA:36,TC:33\tTA:36,TC:33\n"
              "chr1:2200:2250\tblock\ta\tb\tTC\tCC\t2200\tT>C\tTC:14,TG:18\tCC:23,CG:26\tTC:25,TG:19\n");
#endif
}

TEST(result_table_end_to_end, a_table_that_cannot_be_created_stops_the_run) {
    scratch_dir dir;
    // Keeps a reference to `dir`, so `dir` has to be declared before it and outlive it.
    const example_run example(dir);
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        program_under_test with_table = program;
        // Nothing creates the directory no/such, so opening the table fails with the system's own
        // message, which is expected ahead of the program's.
        with_table.options = {"--table", dir.file("no/such/t.tsv")};
        const program_result result =
            run_with(with_table, example.sites, example.bam_list, "2", "100", dir.file("out"));
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, dir.file("no/such/t.tsv") + ": No such file or directory\n"
                              "Could not open table file.\n");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(read_file(dir.file("out.gen")), "");
        // Nor may the table replace an input.
        with_table.options = {"--table", example.sites};
        // Read before the run, so that the comparison below would show a sites file that was
        // emptied or overwritten.
        const std::string sites = read_file(example.sites);
        const program_result input =
            run_with(with_table, example.sites, example.bam_list, "2", "100", dir.file("out"));
        EXPECT_EQ(input.status, 1);
        EXPECT_EQ(input.err, "Output file would overwrite input file " + example.sites + ".\n");
        EXPECT_EQ(read_file(example.sites), sites);
        // Nor the .gen file, by another name.
        write_file(dir.file("out.gen"), "earlier\n");
        // The "./" makes the path differ as text from the .gen path while it names the same file,
        // so comparing the strings alone would miss it. The old content must survive, which shows
        // that the run stops before it opens the file for writing.
        with_table.options = {"--table", dir.file("./out.gen")};
        const program_result gen =
            run_with(with_table, example.sites, example.bam_list, "2", "100", dir.file("out"));
        EXPECT_EQ(gen.status, 1);
        EXPECT_EQ(gen.err, "Table file would overwrite output file " + dir.file("./out.gen") + ".\n");
        EXPECT_EQ(read_file(dir.file("out.gen")), "earlier\n");
        // The directory serves both programs, and the first check of the next round expects
        // out.gen to read as empty.
        std::remove(dir.file("out.gen").c_str());
        // Nor a part's .part file.
        with_table.options = {"--part", "1/1", "--table", dir.file("out.part")};
        const program_result part =
            run_with(with_table, example.sites, example.bam_list, "2", "100", dir.file("out"));
        EXPECT_EQ(part.status, 1);
        EXPECT_EQ(part.err, "Table file would overwrite output file " + dir.file("out.part") + ".\n");
        EXPECT_FALSE(file_exists(dir.file("out.part")));
    }
}

// The summary's counts: reads taken, counted and left out by each reason.
TEST(run_summary_end_to_end, counts_every_read_once) {
    scratch_dir dir;
    // Sample 0: the example's 11 first mates, 2 reads with an insertion and
    // 3 unpaired reads over 1500, and one first mate that ends before 1530.
    const std::string extra =
        sam_record("ins0", 67, "chr1", 1490, "20M1I39M", std::string(60, 'A')) +
        sam_record("ins1", 67, "chr1", 1491, "20M1I39M", std::string(60, 'A')) +
        sam_record("solo0", 0, "chr1", 1490, "60M", std::string(60, 'A')) +
        sam_record("solo1", 0, "chr1", 1491, "60M", std::string(60, 'A')) +
        sam_record("solo2", 0, "chr1", 1492, "60M", std::string(60, 'A')) +
        sam_record("short", 67, "chr1", 1495, "20M", std::string(20, 'A'));
    // 11 first mates and 6 extra reads make the 17 taken. The second mates start at 1800, over no
    // site, and do not appear in the counts.
    make_bam(dir.file("s0.bam"), sam_header({"chr1"}) + read_group("mother") + sample0_records() + extra);
    make_bam(dir.file("s1.bam"), sam_header({"chr1"}) + sample1_records());
    write_file(dir.file("sites"), example_sites);
    const std::string bams = dir.file("s0.bam") + " " + dir.file("s1.bam");
    const program_result result =
        run_binary(LINKPHASE_BINARY, {dir.file("sites"), bams, "--summary", "2", "100", dir.file("out")});
    EXPECT_EQ(result.status, 0);
    // The extra reads consist of A's alone, so an insertion or unpaired read that was counted
    // would add AA to the first sample's haplotypes and change this listing.
    EXPECT_EQ(result.out, example_listing);
    EXPECT_EQ(read_file(dir.file("out.gen")), example_gen);
    // The four sites form two pairs, 1500/1530 and 5000/5030. No read lies over the second, which
    // is the one rejected by depth, so one line is left to write.
    const std::string head =
        "linkphase summary:\n"
        "  sites: 4 read, on 1 chromosome\n"
        "  pairs: 2 formed, 1 with reads in every sample; rejected by depth 1, by balance 0, by phase 0; 1 line written\n"
        "  links: 0 formed, 0 with reads in every sample; rejected by depth 0, by balance 0, by phase 0; 0 lines written\n"
        "  sample mother (" + dir.file("s0.bam") + "): 17 reads taken at 2 pairs; 11 counted at pairs, 0 second "
        "mates kept for links, 0 read pairs counted at links; left out: 2 holding an insertion, 3 unpaired, "
        "1 not reaching the sites\n"
        "  sample s1 (" + dir.file("s1.bam") + "): 11 reads taken at 2 pairs; 11 counted at pairs, 0 second "
        "mates kept for links, 0 read pairs counted at links; left out: 0 holding an insertion, 0 unpaired, "
        "0 not reaching the sites\n"
        "  elapsed time: ";
    // Only the text up to the elapsed time is compared, since the time differs from run to run.
    EXPECT_EQ(result.err.substr(0, head.size()), head);
    // The next newline must be the last character: the time ends its line and nothing follows it.
    EXPECT_EQ(result.err.find('\n', head.size()), result.err.size() - 1) << result.err;
    // Without the option (and not on a terminal), nothing.
    const program_result quiet = run_binary(LINKPHASE_BINARY, {dir.file("sites"), bams, "2", "100", dir.file("out")});
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, result.out);
}

#ifdef BLOCKPHASE_BINARY
TEST(run_summary_end_to_end, blockphase_counts_blocks_and_the_filters) {
    scratch_dir dir;
    const std::vector<int> at{1000, 1020};
    // Sample 1's 8 duplicates (flag 0x400) of low mapping quality would give
    // it a third haplotype.
    const std::string s0 = block_reads("a", 5, 0, 990, 60, at, "AC") + block_reads("g", 4, 0, 990, 60, at, "GC");
    // 6 + 5 + 8 + 2 make the 21 reads taken, of which the 6 AC and 5 AT are counted. The 8
    // duplicates fail both filters, so the summary shows which one is charged with them.
    const std::string s1 = block_reads("a", 6, 0, 990, 60, at, "AC") + block_reads("t", 5, 0, 990, 60, at, "AT") +
                           with_mapq(block_reads("d", 8, 0x400, 990, 60, at, "GC"), 5) +
                           block_reads("i", 2, 0, 990, 60, at, "AC", "20M1I39M");
    make_bam(dir.file("s0.bam"), sam_header({"c1"}) + s0);
    make_bam(dir.file("s1.bam"), sam_header({"c1"}) + s1);
    // Site 1500 lies 480 past 1020, beyond the distance of 100, so it cannot join the first block.
    write_file(dir.file("sites"), "c1\t1000\nc1\t1020\nc1\t1500\nc1\t1510\n");
    const std::string bams = dir.file("s0.bam") + " " + dir.file("s1.bam");
    const program_result result = run_binary(
        BLOCKPHASE_BINARY, {"--summary", "--min-mapq", "20", "--exclude-flags", "0x400", dir.file("sites"),
                            bams, "2", "100", dir.file("out"), "5"});
    EXPECT_EQ(result.status, 0);
    // Both samples show AC; GC is found in the first alone and AT in the second alone, and these
    // two make the line.
    EXPECT_EQ(read_file(dir.file("out.gen")), "c1:1000:1020\tGC\tAT\n");
    const std::string head =
        "blockphase summary:\n"
        "  sites: 4 read, on 1 chromosome\n"
        "  blocks: 1 formed, 1 with reads in every sample; rejected by depth 0, by balance 0, by phase 0; 1 line written\n"
        "  sample s0 (" + dir.file("s0.bam") + "): 9 reads taken at 1 block; 9 counted at blocks; left out: "
        "0 below mapping quality 20, 0 with flags of 0x400, 0 holding an insertion, 0 not reaching the sites, "
        "0 for a later read of the same name\n"
        "  sample s1 (" + dir.file("s1.bam") + "): 21 reads taken at 1 block; 11 counted at blocks; left out: "
        "0 below mapping quality 20, 8 with flags of 0x400, 2 holding an insertion, 0 not reaching the sites, "
        "0 for a later read of the same name\n"
        "  elapsed time: ";
    EXPECT_EQ(result.err.substr(0, head.size()), head);
    // The flag test comes first; by mapping quality alone the same reads go.
    const program_result by_quality = run_binary(
        BLOCKPHASE_BINARY, {dir.file("sites"), bams, "2", "100", dir.file("q"), "5", "--min-mapq", "20", "--summary"});
    // The insertion count follows directly on the mapping quality count: without --exclude-flags
    // the line has no entry for flags.
    EXPECT_NE(by_quality.err.find("21 reads taken at 1 block; 11 counted at blocks; left out: 8 below mapping "
                                  "quality 20, 2 holding an insertion"),
              std::string::npos)
        << by_quality.err;
    EXPECT_EQ(read_file(dir.file("q.gen")), "c1:1000:1020\tGC\tAT\n");
    // Unfiltered, sample 1 shows three haplotypes and the block is rejected.
    const program_result plain =
        run_binary(BLOCKPHASE_BINARY, {dir.file("sites"), bams, "2", "100", dir.file("p"), "5"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(plain.out, "");
    EXPECT_EQ(read_file(dir.file("p.gen")), "");
}
#endif

// No read of a sample counted although its readers took some: a warning
// names the file and the likely reason, whatever the options.
TEST(uncounted_sample_warning, names_the_file_and_the_reason) {
    scratch_dir dir;
    const std::string insertions =
        sam_record("i0", 67, "chr1", 1490, "20M1I39M", std::string(60, 'A')) +
        sam_record("i1", 67, "chr1", 1491, "20M1I39M", std::string(60, 'A'));
    const std::string unpaired_reads = sam_record("u0", 0, "chr1", 1490, "60M", std::string(60, 'A')) +
                                       sam_record("u1", 0, "chr1", 1491, "60M", std::string(60, 'A'));
    const std::string mixed = insertions + unpaired_reads;
    const std::string low = with_mapq(sample1_records(), 3);
    // One row per reason: the second file's records, the options, and the end of the warning they
    // must lead to.
    const struct {
        const char* name;
        std::string records;
        std::vector<std::string> options;
        std::string reason;
        bool blockphase_too;  // and blockphase gives the same reason
        bool both_samples;    // the good sample's reads go too
    } cases[] = {
        {"insertions", insertions, {}, "every read holds an insertion", true, false},
        {"unpaired", unpaired_reads, {}, "no read is paired", false, false},
        {"both", mixed, {}, "of 4 reads taken, 2 hold an insertion, 2 are unpaired", false, false},
        {"low quality", low, {"--min-mapq", "10"}, "every read has mapping quality below 10", true, false},
        // Every read over the sites is a first mate.
        {"flags", sample1_records(), {"--exclude-flags=64"}, "every read has one of the flags 0x40", false, true},
    };
    write_file(dir.file("sites"), example_sites);
    make_bam(dir.file("good.bam"), sam_header({"chr1"}) + sample0_records());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew in each round under the same name, while good.bam stays as it is.
        make_bam(dir.file("bad.bam"), sam_header({"chr1"}) + c.records);
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {dir.file("sites"), dir.file("good.bam") + " " + dir.file("bad.bam"),
                                           "2", "100", dir.file("out")});
        std::string warning;
        // Warnings are expected in the order of the BAM list. With --exclude-flags=64 the good
        // sample is named too, because its first mates have flag 67, which includes 64; the option
        // is given in decimal and reported as 0x40.
        for (const char* file : {"good.bam", "bad.bam"})
            if (c.both_samples || std::string(file) == "bad.bam")
                warning += "Warning: no read of input BAM file " + dir.file(file) + " was counted; " +
                           c.reason + ".\n";
        const program_result result = run_binary(LINKPHASE_BINARY, arguments);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, warning);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(read_file(dir.file("out.gen")), "");
#ifdef BLOCKPHASE_BINARY
        // Ends the round for linkphase-only cases, so a check meant for every case has to stand
        // above this line.
        if (!c.blockphase_too) continue;
        arguments.push_back("5");
        const program_result block = run_binary(BLOCKPHASE_BINARY, arguments);
        EXPECT_EQ(block.status, 0);
        EXPECT_EQ(block.err, warning);
#endif
    }
}

TEST(uncounted_sample_warning, reads_that_do_not_reach_the_sites) {
    // Reads over 1500 that start more than MAX_DISTANCE before it.
    scratch_dir dir;
    write_file(dir.file("sites"), example_sites);
    make_bam(dir.file("a.bam"), sam_header({"chr1"}) + sample0_records());
    // Sites 1500 and 1530 are 30 apart, within the distance of 35. The reads start at 1480 to
    // 1484, which is 46 to 50 before 1530, and so count as not reaching the sites although their
    // 60 bases run past it.
    const program_result result = run_binary(LINKPHASE_BINARY, {dir.file("sites"), dir.file("a.bam"), "1", "35", dir.file("out")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "Warning: no read of input BAM file " + dir.file("a.bam") +
                              " was counted; no read reaches the sites.\n");
}
