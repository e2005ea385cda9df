// Parts of a run: every part's run, gathered, gives the whole run's bytes,
// whatever the earlier parts did to the readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "linkphase_reads.h"
#include "program_run.h"
#include "sam_text.h"

namespace {

// Two samples with the same reads on chr1, chr2 and chr3 (or the names
// given, in the header's order): first mates from 960 + k over sites 1000 to 1040, where sample 0
// shows AGAGA 5 times and ATATA 6 times, sample 1 AGAGA 4 times and CGCGC 7
// times; second mates from 1800 + k. No read lies at 5000 or beyond.
struct three_chromosomes {
    scratch_dir dir;
    std::string bam_list;
    explicit three_chromosomes(bool index,
                               const std::vector<std::string>& names = {"chr1", "chr2", "chr3"}) {
        const auto letters = [](const std::string& five) {
            site_letters sites;
            for (int i = 0; i < 5; ++i) sites.push_back({1000 + 10 * i, five[static_cast<size_t>(i)]});
            return sites;
        };
        const auto sample = [&](const std::string& file, int same, const std::string& other,
                                int other_count) {
            std::string sam = sam_header(names);
            for (const auto& name : names)
                sam += group_records(name + "r", name, 960, 1800,
                                     {{same, letters("AGAGA"), {}},
                                      {other_count, letters(other), {}}});
            make_bam(dir.file(file), sam, index);
        };
        sample("s0.bam", 5, "ATATA", 6);
        sample("s1.bam", 4, "CGCGC", 7);
        bam_list = dir.file("s0.bam") + " " + dir.file("s1.bam");
    }

    program_result run(const std::string& binary, std::vector<std::string> options,
                       const std::string& prefix, const std::string& max_block_sites) {
        options.insert(options.end(), {dir.file("sites"), bam_list, "2", "100", dir.file(prefix)});
        if (binary == BLOCKPHASE_BINARY) options.push_back(max_block_sites);
        return run_binary(binary, options);
    }
};

std::string sites_of(const std::string& chromosome, const std::vector<int>& positions) {
    std::string text;
    for (int position : positions) text += chromosome + "\t" + std::to_string(position) + "\n";
    return text;
}

// Five sites under the reads; sites past them, where both programs query
// at 5000 (blockphase: the pair 5000, 5010, which 9000 is too far from).
std::string covered(const std::string& chromosome) {
    return sites_of(chromosome, {1000, 1010, 1020, 1030, 1040});
}
std::string past(const std::string& chromosome) {
    return sites_of(chromosome, {5000, 5010, 5020, 9000, 9010});
}

std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

struct parts_case {
    const char* name;
    std::string sites;
    const char* max_block_sites;
};

// The pool turns run on over chromosome ends, and a query at 5000 reads past
// the end of its chromosome and uses up the first read of the next one.
const parts_case cases[] = {
    {"header order", covered("chr1") + past("chr1") + covered("chr2") + past("chr2") + covered("chr3"),
     "2"},
    {"reversed order",
     covered("chr3") + past("chr3") + covered("chr2") + past("chr2") + covered("chr1") + past("chr1"),
     "2"},
    {"a chromosome comes back",
     covered("chr1") + covered("chr2") + past("chr2") + past("chr1") + covered("chr3"), "2"},
    {"a chromosome whose only pair lies past its reads",
     past("chr1") + covered("chr2") + covered("chr3"), "2"},
    {"one site alone, and a chromosome the header lacks",
     sites_of("chr1", {1000}) + covered("chrX") + covered("chr2") + past("chr2") + covered("chr3"),
     "2"},
    {"positions that go back, chromosomes out of the header's order",
     covered("chr2") + sites_of("chr2", {1005}) + covered("chr1") + past("chr1") + covered("chr3"),
     "2"},
    // blockphase: the block 1400, 1410, 1420, 1430 takes the two chr2 sites
    // in, carries chr1 in its key, and is collected at the chr2 site 1800.
    {"blocks across a change of chromosome",
     sites_of("chr1", {1000, 1010, 1015, 1400, 1410}) + sites_of("chr2", {1420, 1430, 1500, 1800}) +
         covered("chr3"),
     "5"},
};

void expect_parts_give_the_whole_run(const std::string& binary, bool index) {
    three_chromosomes samples(index);
    size_t whole_lines = 0;
    for (const auto& c : cases) {
        write_file(samples.dir.file("sites"), c.sites);
        const program_result whole = samples.run(binary, {}, "whole", c.max_block_sites);
        ASSERT_EQ(whole.status, 0) << c.name << ": " << whole.err;
        const std::string whole_gen = read_file(samples.dir.file("whole.gen"));
        whole_lines += static_cast<size_t>(std::count(whole_gen.begin(), whole_gen.end(), '\n'));
        for (unsigned parts : {1u, 2u, 3u, 6u}) {
            const std::string what = std::string(c.name) + ", " + std::to_string(parts) + " parts";
            std::vector<std::string> gather = {"--gather", samples.dir.file("gathered")};
            std::string warnings;
            for (unsigned k = 1; k <= parts; ++k) {
                const std::string prefix = "part" + std::to_string(k);
                std::vector<std::string> options = {"--part",
                                                    std::to_string(k) + "/" + std::to_string(parts)};
                // Without threads to read ahead, each sample passes the
                // earlier parts' queries itself.
                if (parts == 2) options.insert(options.end(), {"--threads", "2"});
                if (parts == 3) options.insert(options.begin(), {"--threads", "1"});
                const program_result part = samples.run(binary, options, prefix, c.max_block_sites);
                ASSERT_EQ(part.status, 0) << what << ", part " << k << ": " << part.err;
                write_file(samples.dir.file(prefix + ".listing"), part.out);
                if (read_file(samples.dir.file(prefix + ".gen")).empty()) {
                    EXPECT_EQ(part.out, "") << what << ", part " << k;
                }
                warnings += part.err;
                gather.push_back(samples.dir.file(prefix));
            }
            // In any order: the parts are joined in part order.
            if (parts == 3) std::reverse(gather.begin() + 2, gather.end());
            const program_result gathered = run_binary(binary, gather);
            ASSERT_EQ(gathered.status, 0) << what << ": " << gathered.err;
            EXPECT_EQ(gathered.err, "") << what;
            EXPECT_EQ(gathered.out, whole.out) << what;
            EXPECT_EQ(read_file(samples.dir.file("gathered.gen")), whole_gen) << what;
            // Each warning of the whole run comes from the one part it concerns.
            EXPECT_EQ(sorted_lines(warnings), sorted_lines(whole.err)) << what;
        }
    }
    EXPECT_GT(whole_lines, 20u);
}

}  // namespace

TEST(parts_end_to_end, linkphase_parts_gather_into_the_whole_run) {
    expect_parts_give_the_whole_run(LINKPHASE_BINARY, false);
}
TEST(parts_end_to_end, linkphase_parts_gather_into_the_whole_run_with_index) {
    expect_parts_give_the_whole_run(LINKPHASE_BINARY, true);
}
TEST(parts_end_to_end, blockphase_parts_gather_into_the_whole_run) {
    expect_parts_give_the_whole_run(BLOCKPHASE_BINARY, false);
}
TEST(parts_end_to_end, blockphase_parts_gather_into_the_whole_run_with_index) {
    expect_parts_give_the_whole_run(BLOCKPHASE_BINARY, true);
}

// Keys are text: the example's block of chr1 at 1000, 1025, 1045 and one
// of chr1:1000 at 1025, 1045 share the key chr1:1000:1025:1045, and the
// whole run keeps one of them. Divided, both chromosomes stay in one part,
// which does the same.
TEST(parts_end_to_end, names_whose_keys_can_meet_stay_in_one_part) {
    scratch_dir dir;
    const std::string example = std::string(TEST_SOURCE_DIR) + "/../examples/";
    std::string bam_list;
    for (const std::string sample : {"a", "b", "c"}) {
        // The example's reads once more on a second reference, chr1:1000.
        const std::string command =
            "samtools view -h '" + example + sample + ".bam' | awk 'BEGIN { OFS = \"\\t\" } "
            "/^@SQ/ { print; print \"@SQ\", \"SN:chr1:1000\", \"LN:4000\"; next } /^@/ { print; next } "
            "{ print; $3 = \"chr1:1000\"; print }' | samtools sort -o '" + dir.file(sample + ".bam") + "' -";
        ASSERT_EQ(std::system(command.c_str()), 0);
        bam_list += dir.file(sample + ".bam") + " ";
    }
    std::string sites;
    for (int position : {300, 360, 1000, 1025, 1045, 1070, 1400, 1460}) sites += "chr1\t" + std::to_string(position) + "\n";
    for (int position : {1025, 1045, 1070, 1400}) sites += "chr1:1000\t" + std::to_string(position) + "\n";
    write_file(dir.file("sites"), sites);
    const auto run = [&](const std::vector<std::string>& options, const std::string& prefix) {
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {dir.file("sites"), bam_list, "3", "100", dir.file(prefix), "3"});
        return run_binary(BLOCKPHASE_BINARY, arguments);
    };
    const program_result whole = run({}, "whole");
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_NE(whole.out.find("chr1:1000:1025:1045\t"), std::string::npos) << whole.out;
    std::vector<std::string> gather = {"--gather", dir.file("gathered")};
    for (const char* k : {"1", "2"}) {
        const program_result part = run({"--part", std::string(k) + "/2"}, std::string("part") + k);
        ASSERT_EQ(part.status, 0) << part.err;
        write_file(dir.file(std::string("part") + k + ".listing"), part.out);
        gather.push_back(dir.file(std::string("part") + k));
    }
    const program_result gathered = run_binary(BLOCKPHASE_BINARY, gather);
    ASSERT_EQ(gathered.status, 0) << gathered.err;
    EXPECT_EQ(gathered.out, whole.out);
    EXPECT_EQ(read_file(dir.file("gathered.gen")), read_file(dir.file("whole.gen")));
}

// The fixture shows what a part must carry over: chr2 computed on its own
// lacks the effect of the chr1 query at 5000 (pool 0) that used up chr2's
// first read, which pool 0 would have seen at a later chr2 pair or block.
TEST(parts_end_to_end, a_part_differs_from_its_chromosomes_run_alone) {
    three_chromosomes samples(false);
    const std::string chr2 = covered("chr2") + sites_of("chr2", {1050});
    for (const std::string binary : {LINKPHASE_BINARY, BLOCKPHASE_BINARY}) {
        write_file(samples.dir.file("sites"), past("chr1") + chr2);
        const program_result part = samples.run(binary, {"--part", "2/2"}, "part", "2");
        write_file(samples.dir.file("sites"), chr2);
        const program_result alone = samples.run(binary, {}, "alone", "2");
        ASSERT_EQ(part.status, 0) << part.err;
        ASSERT_EQ(alone.status, 0) << alone.err;
        EXPECT_NE(part.out, "") << binary;
        EXPECT_NE(part.out, alone.out) << binary;
    }
}

TEST(parts_end_to_end, wrong_parts_and_gathers_are_refused) {
    three_chromosomes samples(false);
    write_file(samples.dir.file("sites"), covered("chr1") + covered("chr2"));
    const std::string invalid = "Invalid part: give --part K/M with 1 <= K <= M <= 100000.\n";
    const struct {
        const char* name;
        std::string binary;
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {"part 0", LINKPHASE_BINARY, {"--part", "0/2"}, invalid},
        {"part beyond the count", BLOCKPHASE_BINARY, {"--part", "3/2"}, invalid},
        {"no count", LINKPHASE_BINARY, {"--part=2"}, invalid},
        {"not numbers", BLOCKPHASE_BINARY, {"--part", "a/b"}, invalid},
        {"a sign", LINKPHASE_BINARY, {"--part", "+1/2"}, invalid},
        {"too many parts", LINKPHASE_BINARY, {"--part", "1/100001"}, invalid},
        {"no value", BLOCKPHASE_BINARY, {"--part"}, invalid},
        {"part and gather", LINKPHASE_BINARY, {"--part", "1/2", "--gather"},
         "Options --part and --gather do not go together.\n"},
        {"table and gather", BLOCKPHASE_BINARY, {"--gather", "--table", "t.tsv"},
         "Options --table and --gather do not go together.\n"},
        {"summary and gather", LINKPHASE_BINARY, {"--summary", "--gather"},
         "Options --summary and --gather do not go together.\n"},
    };
    for (const auto& c : cases) {
        const program_result result = samples.run(c.binary, c.arguments, "out", "2");
        EXPECT_EQ(result.status, 1) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
    }
    // Gathering: a part that is missing, a part given twice (blockphase sees
    // the same key twice), a .gen and a listing that do not belong together.
    const std::string part = samples.dir.file("p");
    ASSERT_EQ(samples.run(BLOCKPHASE_BINARY, {"--part", "1/1"}, "p", "2").status, 0);
    write_file(part + ".listing", samples.run(BLOCKPHASE_BINARY, {"--part", "1/1"}, "p", "2").out);
    const std::string gathered = samples.dir.file("g");
    const auto gather = [&](const std::string& binary, std::vector<std::string> parts) {
        parts.insert(parts.begin(), {"--gather", gathered});
        return run_binary(binary, parts);
    };
    program_result result = gather(LINKPHASE_BINARY, {part, samples.dir.file("missing")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, samples.dir.file("missing") +
                              ".gen: No such file or directory\nCould not read part file.\n");
    result = gather(BLOCKPHASE_BINARY, {});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Wrong number of arguments.\n");
    result = gather(BLOCKPHASE_BINARY, {part, part});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Part 1/1 is given twice: " + part + " and " + part + ".\n");
    const std::string part_gen = read_file(part + ".gen");
    const std::string part_listing = read_file(part + ".listing");
    // A part's file cut inside a line, or holding a NUL byte: refused, as
    // gathered it would join or spoil lines.
    const struct {
        const char* ending;
        std::string text;
        const char* reason;
    } damaged[] = {
        {".gen", part_gen.substr(0, part_gen.size() - 3), "file ends inside a line"},
        {".listing", part_listing.substr(0, part_listing.size() - 1), "file ends inside a line"},
        {".gen", std::string("c\0\n", 3) + part_gen, "damaged file (a NUL byte)"},
    };
    for (const auto& d : damaged)
        for (const std::string binary : {LINKPHASE_BINARY, BLOCKPHASE_BINARY}) {
            write_file(part + d.ending, d.text);
            result = gather(binary, {part});
            EXPECT_EQ(result.status, 1) << d.reason;
            EXPECT_EQ(result.err, part + d.ending + ": " + d.reason + "\nCould not read part file.\n");
            EXPECT_FALSE(file_exists(gathered + ".gen"));
            write_file(part + ".gen", part_gen);
            write_file(part + ".listing", part_listing);
        }
    // Gathered into a part's own files: refused, the part as it was.
    for (const std::string binary : {LINKPHASE_BINARY, BLOCKPHASE_BINARY}) {
        result = run_binary(binary, {"--gather", part, part});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "Output file would overwrite input file " + part + ".gen.\n");
        EXPECT_EQ(read_file(part + ".gen"), part_gen);
    }
    write_file(part + ".listing", "");
    result = gather(BLOCKPHASE_BINARY, {part});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Part " + part + ": its .gen or .listing file is not what the part wrote "
                                           "(another run's, cut short or emptied).\n");
    // Parts without .part files (of an earlier version) are gathered as
    // given, with a warning; the line counts still show an emptied listing,
    // and blockphase still finds a key twice.
    std::remove((part + ".part").c_str());
    const std::string unchecked =
        "Warning: the parts have no .part files; that they make up one whole run is not checked.\n";
    result = gather(LINKPHASE_BINARY, {part});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, unchecked + "Part " + part + ": its .gen and .listing files do not hold the same "
                                                       "number of lines.\n");
    write_file(part + ".listing", part_listing);
    result = gather(BLOCKPHASE_BINARY, {part, part});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.rfind(unchecked + "Parts overlap: key chr1:", 0), 0u) << result.err;
}

// The parts' .part files show parts missing, given twice, of the other
// program or of another run; standard output onto a part's listing is
// refused. Given out of order, the parts are gathered in part order.
TEST(parts_end_to_end, parts_that_do_not_make_one_run_are_refused) {
    three_chromosomes samples(false);
    write_file(samples.dir.file("sites"), covered("chr1") + covered("chr2"));
    const auto make_part = [&](const std::string& binary, const std::string& prefix, const char* part) {
        const program_result made = samples.run(binary, {"--part", part}, prefix, "2");
        ASSERT_EQ(made.status, 0) << made.err;
        write_file(samples.dir.file(prefix + ".listing"), made.out);
    };
    make_part(LINKPHASE_BINARY, "l1", "1/2");
    make_part(LINKPHASE_BINARY, "l2", "2/2");
    make_part(BLOCKPHASE_BINARY, "b1", "1/2");
    make_part(BLOCKPHASE_BINARY, "b2", "2/2");
    write_file(samples.dir.file("sites"), covered("chr1") + covered("chr2") + covered("chr3"));
    make_part(LINKPHASE_BINARY, "other2", "2/2");
    const auto p = [&](const std::string& prefix) { return samples.dir.file(prefix); };
    const struct {
        std::string binary;
        std::vector<std::string> parts;
        std::string err;
    } cases[] = {
        {LINKPHASE_BINARY, {p("l1")}, "Part 2/2 is missing.\n"},
        {BLOCKPHASE_BINARY, {p("b2")}, "Part 1/2 is missing.\n"},
        {BLOCKPHASE_BINARY, {p("b1"), p("b2"), p("b1")},
         "Part 1/2 is given twice: " + p("b1") + " and " + p("b1") + ".\n"},
        {LINKPHASE_BINARY, {p("l1"), p("b2")}, "Part " + p("b2") + " is not a linkphase part.\n"},
        {LINKPHASE_BINARY, {p("l1"), p("other2")},
         "Part " + p("other2") + " is not of the run of part " + p("l1") +
             " (another sites file, other arguments or another number of parts).\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"--gather", p("g")};
        arguments.insert(arguments.end(), c.parts.begin(), c.parts.end());
        const program_result result = run_binary(c.binary, arguments);
        EXPECT_EQ(result.status, 1) << c.err;
        EXPECT_EQ(result.err, c.err);
        EXPECT_FALSE(file_exists(p("g.gen"))) << c.err;
    }
    // Out of order: gathered in part order, as in order.
    for (const std::string binary : {LINKPHASE_BINARY, BLOCKPHASE_BINARY}) {
        const std::string first = binary == LINKPHASE_BINARY ? "l1" : "b1";
        const std::string second = binary == LINKPHASE_BINARY ? "l2" : "b2";
        const program_result in_order = run_binary(binary, {"--gather", p("in"), p(first), p(second)});
        const program_result reversed = run_binary(binary, {"--gather", p("re"), p(second), p(first)});
        ASSERT_EQ(in_order.status, 0) << in_order.err;
        ASSERT_EQ(reversed.status, 0) << reversed.err;
        EXPECT_NE(in_order.out, "");
        EXPECT_EQ(reversed.out, in_order.out);
        EXPECT_EQ(read_file(p("re.gen")), read_file(p("in.gen")));
    }
    // A listing emptied (a part run again and stopped, its listing already
    // emptied by the shell), or lines of another run as many as the part's:
    // not what the part wrote.
    const std::string listing = read_file(p("l1.listing"));
    const std::string lines = read_file(p("l1.gen"));
    std::string other_lines = lines;
    std::replace(other_lines.begin(), other_lines.end(), 'A', 'C');
    const struct {
        std::string gen;
        std::string listing;
    } unwritten[] = {{lines, ""}, {other_lines, listing}};
    program_result result;
    for (const auto& files : unwritten) {
        write_file(p("l1.gen"), files.gen);
        write_file(p("l1.listing"), files.listing);
        result = run_binary(LINKPHASE_BINARY, {"--gather", p("g"), p("l1"), p("l2")});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "Part " + p("l1") + ": its .gen or .listing file is not what the part wrote "
                                                  "(another run's, cut short or emptied).\n");
    }
    write_file(p("l1.gen"), lines);
    write_file(p("l1.listing"), listing);
    // A .part file missing beside the others' or damaged, and the listing
    // of a part as the standard output.
    const std::string part_line = read_file(p("l1.part"));
    std::remove(p("l1.part").c_str());
    result = run_binary(LINKPHASE_BINARY, {"--gather", p("g"), p("l1"), p("l2")});
    EXPECT_EQ(result.err, p("l1.part") + ": No such file or directory\nCould not read part file.\n");
    write_file(p("l1.part"), "linkphase part 1/2\n");
    result = run_binary(LINKPHASE_BINARY, {"--gather", p("g"), p("l1"), p("l2")});
    EXPECT_EQ(result.err, p("l1.part") + ": damaged file (not a part's line)\nCould not read part file.\n");
    write_file(p("l1.part"), part_line);
    result = run_binary("/bin/sh", {"-c", "exec \"$0\" --gather \"$1\" \"$2\" \"$3\" > \"$2.listing\"",
                                    LINKPHASE_BINARY, p("g"), p("l1"), p("l2")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Output file would overwrite input file " + p("l1.listing") + ".\n");
    EXPECT_FALSE(file_exists(p("g.gen")));
}

// The workflow, in Snakemake's generic cluster mode: every job runs from a
// job script of its own, as on a cluster node. Its result is the whole run's.
TEST(parts_end_to_end, workflow_on_a_cluster_gives_the_whole_run) {
    if (std::system("command -v snakemake >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "snakemake is not installed";
    three_chromosomes samples(true);
    write_file(samples.dir.file("sites"),
               covered("chr3") + past("chr3") + covered("chr1") + past("chr1") + covered("chr2"));
    const std::string binary = BLOCKPHASE_BINARY;
    const program_result whole = samples.run(binary, {}, "whole", "2");
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_NE(whole.out, "");
    const std::string bin = binary.substr(0, binary.rfind('/'));
    write_file(samples.dir.file("run.yaml"),
               "program: blockphase\n"
               "sites: " + samples.dir.file("sites") + "\n"
               "bams: [" + samples.dir.file("s0.bam") + ", " + samples.dir.file("s1.bam") + "]\n"
               "samples: 2\nmax_distance: 100\nmax_block_sites: 2\n"
               "prefix: " + samples.dir.file("result") + "\n"
               "parts: 3\nthreads: 2\nbin: " + bin + "\n");
    const program_result workflow = run_binary(
        "/usr/bin/env",
        // CI=true: Snakemake then looks for finished cluster jobs every second.
        {"XDG_CACHE_HOME=" + samples.dir.file("cache"), "CI=true", "snakemake", "-s",
         std::string(TEST_SOURCE_DIR) + "/../workflow/Snakefile", "--cluster", "bash", "--jobs", "4",
         "--configfile", samples.dir.file("run.yaml"), "--directory", samples.dir.path, "--quiet"});
    ASSERT_EQ(workflow.status, 0) << workflow.err;
    EXPECT_EQ(read_file(samples.dir.file("result.listing")), whole.out);
    EXPECT_EQ(read_file(samples.dir.file("result.gen")), read_file(samples.dir.file("whole.gen")));
    EXPECT_FALSE(file_exists(samples.dir.file("result.parts/part1.gen")));  // gathered, removed
}
