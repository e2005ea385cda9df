// Real sequencing data that this project did not write (public test files
// beside the project, when present): the shared streams against four library
// readers, and both programs run as a user would.
#include <gtest/gtest.h>

#include <api/BamReader.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "path_stream.h"
#include "program_run.h"
#include "reads/query_stream.h"
#include "read_description.h"
#include "site_list.h"

using namespace phasing;

namespace {

// The names carry no folder, so real_path() has to join them before use. A set that comes from
// datasets() has at least one BAM file and one sites file.
struct real_dataset {
    std::string folder;
    std::vector<std::string> bams;  // file names, in name order
    std::string sites;              // a VCF (or the like) of the same folder
};

bool ends_with(const std::string& text, const std::string& end) {
    // The size test comes first because the sizes are unsigned: for a text shorter than the
    // ending, the subtraction would wrap round to a huge position and compare() would throw.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Every folder of the real data that holds BAM files and a sites file.
const std::vector<real_dataset>& datasets() {
    // The folders are scanned once, on the first call. Later calls return the same vector, so
    // iterators and references into it stay valid for the whole run.
    static const std::vector<real_dataset> all = [] {
        std::vector<real_dataset> found;
        std::error_code error;
        // With the error_code argument, a folder that can't be opened gives an empty range instead
        // of an exception. The list then stays empty and the tests skip.
        for (const auto& entry : std::filesystem::directory_iterator(REALDATA_DIR, error)) {
            if (!entry.is_directory()) continue;
            real_dataset set;
            set.folder = entry.path().string();
            std::vector<std::string> sites;
            for (const auto& file : std::filesystem::directory_iterator(entry.path(), error)) {
                const std::string name = file.path().filename().string();
                if (ends_with(name, ".bam")) set.bams.push_back(name);
                // A name such as "a.vcf.gz" doesn't end in ".vcf", so the compressed form needs
                // its own test.
                if (ends_with(name, ".vcf") || ends_with(name, ".vcf.gz") || ends_with(name, ".out"))
                    sites.push_back(name);
            }
            if (set.bams.empty() || sites.empty()) continue;
            // Directory order is unspecified. Sorting fixes the sample order given to the programs
            // and lets run_on_two_individuals() find its set by comparing the whole list of names.
            std::sort(set.bams.begin(), set.bams.end());
            // The largest sites file: the one with the most sites, as a rule.
            set.sites = *std::max_element(sites.begin(), sites.end(), [&](const auto& x, const auto& y) {
                return std::filesystem::file_size(entry.path() / x, error) <
                       std::filesystem::file_size(entry.path() / y, error);
            });
            found.push_back(set);
        }
        std::sort(found.begin(), found.end(),
                  [](const auto& x, const auto& y) { return x.folder < y.folder; });
        return found;
    }();
    return all;
}

std::string real_path(const real_dataset& set, const std::string& file) {
    return set.folder + "/" + file;
}

// Queries at every site and a little around it, the pools in turn.
std::vector<scheduled_query> site_queries(const site_list& sites, BamTools::BamReader& header) {
    std::vector<scheduled_query> queries;
    // The pool moves on with each query made, not with each shift tried. A first site at 1000
    // gives 850, 1000, 1001 and 1040 for pools 0 to 3. A first site at 100 loses its query at -50,
    // so 100, 101 and 140 go to pools 0 to 2 and the next site starts with pool 3.
    uint8_t pool = 0;
    for (int64_t i = 0; i < site_count(sites); ++i) {
        const int32_t ref_id = header.GetReferenceID(site_chromosome(sites, i));
        // A chromosome that the BAM header doesn't name has the id -1 and can't be queried.
        if (ref_id < 0) continue;
        // The list as a whole may step back: sites 1000 and 1100 give 1040 and then 950. Pool 0 by
        // itself still goes forward, from 850 to 950.
        for (int32_t shift : {-150, 0, 1, 40}) {
            const int32_t site = site_position(sites, i) + shift;
            if (site < 1) continue;
            queries.push_back({pool, ref_id, site});
            pool = static_cast<uint8_t>((pool + 1) % 4);
        }
    }
    return queries;
}

}  // namespace

// For each query, the reads from the shared stream must equal those a separate reader of the same
// pool gives, as text from describe(). This is done for each BAM file, with and without an index
// for the stream.
TEST(real_data, shared_streams_match_four_library_readers) {
    size_t compared = 0;
    for (const auto& set : datasets()) {
        sites_input input = open_sites_file(real_path(set, set.sites));
        const site_list sites = read_sites(input);
        for (const auto& bam : set.bams) {
            const std::string path = real_path(set, bam);
            for (bool with_index : {false, true}) {
                SCOPED_TRACE(path + (with_index ? " with index" : ""));
                // One reader for each pool. A reader's place in the file carries over from one
                // query to the next, so the pools can't share one without disturbing each other's
                // results.
                BamTools::BamReader readers[4];
                for (auto& reader : readers) ASSERT_TRUE(reader.Open(path));
                // The stream is opened with the whole list of queries, so the list is built first.
                // Here readers[0] only serves to turn chromosome names into the ids of this file.
                const auto queries = site_queries(sites, readers[0]);
                auto stream = open_path_stream(path, queries, with_index);
                stream->minimum_jump = 0;
                aligned_reads shared;
                // The stream is asked in the very order of the list it was opened with.
                for (const auto& query : queries) {
                    BamTools::BamReader& reader = readers[query.pool];
                    reader.SetRegion(query.ref_id, query.site, query.ref_id, query.site);
                    std::vector<std::string> expected;
                    BamTools::BamAlignment alignment;
                    while (reader.GetNextAlignment(alignment)) expected.push_back(describe(alignment));
                    next_query_result(*stream, query.ref_id, query.site, shared);
                    std::vector<std::string> got;
                    for (const auto& a : shared) got.push_back(describe(*a));
                    // Comparing the vectors checks the order and the number of reads as well as
                    // their content. The first difference ends the test, with the query's position
                    // in the message.
                    ASSERT_EQ(got, expected) << query.ref_id << ":" << query.site;
                    compared += got.size();
                }
            }
        }
    }
    // The skip returns from the test, so the lower bound below applies only when some reads were
    // compared. It keeps a nearly empty comparison from passing.
    if (compared == 0) GTEST_SKIP() << "no real data beside the project";
    EXPECT_GT(compared, 1000u);
}

TEST(real_data, both_programs_give_one_answer_for_any_thread_count) {
    bool ran = false;
    for (const auto& set : datasets()) {
        ran = true;
        // The programs take all BAM paths as one argument, separated by spaces, and the number of
        // files as the next argument.
        std::string list;
        for (const auto& bam : set.bams) list += real_path(set, bam) + " ";
        const std::string count = std::to_string(set.bams.size());
        scratch_dir dir;
        struct program {
            const char* binary;
            std::vector<std::string> extra;
        };
        // The extra arguments go after the output name; only the second program has one.
        const std::vector<program> programs = {{LINKPHASE_BINARY, {}}, {BLOCKPHASE_BINARY, {"4"}}};
        for (const auto& p : programs) {
            std::string first_out;
            std::string first_gen;
            // The run with one thread comes first, and its output, if there is any, is what the
            // run with four threads must repeat.
            for (const char* threads : {"1", "4"}) {
                SCOPED_TRACE(std::string(p.binary) + " " + set.folder + " threads " + threads);
                std::vector<std::string> arguments = {"--threads", threads, real_path(set, set.sites),
                                                      list, count, "500", dir.file("out")};
                arguments.insert(arguments.end(), p.extra.begin(), p.extra.end());
                const auto result = run_binary(p.binary, arguments);
                EXPECT_EQ(result.status, 0) << result.err;
                // The error text is searched as well as the status, so a message about something
                // that could not be done fails the test even when the program returns 0.
                EXPECT_EQ(result.err.find("Could not"), std::string::npos) << result.err;
                // Both runs write to the same output name, so the file is read before the next run
                // replaces it.
                const std::string gen = read_file(dir.file("out.gen"));
                if (first_out.empty() && first_gen.empty()) {
                    first_out = result.out;
                    first_gen = gen;
                } else {
                    EXPECT_EQ(result.out, first_out);
                    EXPECT_EQ(gen, first_gen);
                }
            }
        }
    }
    if (!ran) GTEST_SKIP() << "no real data beside the project";
}

// Two CEU individuals (NA12891, NA12892) over a 5 kb slice of chr20, with
// the sites where their genotypes differ: linkphase's run on them with
// MAX_DISTANCE 500 and the further `options`, output into `dir`. Empty when
// the data is absent.
std::optional<program_result> run_on_two_individuals(const scratch_dir& dir,
                                                     const std::vector<std::string>& options) {
    const auto& all = datasets();
    const auto set = std::find_if(all.begin(), all.end(), [](const real_dataset& s) {
        // The match is on the exact list of names, which relies on the sorting in datasets(). A
        // folder with a further BAM file doesn't count.
        return s.bams == std::vector<std::string>{"NA12891_demo20.bam", "NA12892_demo20.bam"};
    });
    // The sites file is named here instead of taken from set->sites, which is just the largest
    // one: the tests below expect results that belong to this file.
    if (set == all.end() || !file_exists(real_path(*set, "somatic.snvs.vcf.gz"))) return std::nullopt;
    std::vector<std::string> arguments{
        real_path(*set, "somatic.snvs.vcf.gz"),
        real_path(*set, set->bams[0]) + " " + real_path(*set, set->bams[1]), "2", "500",
        dir.file("out")};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return run_binary(LINKPHASE_BINARY, arguments);
}

TEST(real_data, two_individuals_differ_at_a_close_pair_of_sites) {
    scratch_dir dir;
    const auto run = run_on_two_individuals(dir, {});
    if (!run) GTEST_SKIP() << "no real data beside the project";
    const program_result& result = *run;
    EXPECT_EQ(result.status, 0) << result.err;
    // NA12891 shows TC as well as CC at 1846/1873, NA12892 CT: a one-letter
    // difference at each site.
    EXPECT_EQ(read_file(dir.file("out.gen")), "demo20:1846:1873\tTC\tCT\n");
    // The number in braces follows its haplotype. CC occurs in both samples, while TC and CT, the
    // two in the .gen row, each occur in one only. The line ends with a tab after the last sample.
    EXPECT_EQ(result.out, "demo20:1846:1873\tCC {6} TC {4} \tCC {4} CT {4} \t\n");
}

TEST(real_data, the_table_names_the_site_and_the_samples_of_the_close_pair) {
    scratch_dir dir;
    const auto run = run_on_two_individuals(dir, {"--table", dir.file("t.tsv")});
    if (!run) GTEST_SKIP() << "no real data beside the project";
    const program_result& result = *run;
    EXPECT_EQ(result.status, 0) << result.err;
    // The names come from the read groups.
    EXPECT_EQ(read_file(dir.file("t.tsv")),
              "key\tstage\tfrom_sample\tto_sample\tfrom_haplotype\tto_haplotype\tsite\tchange\t"
              "NA12891\tNA12892\n"
              "demo20:1846:1873\tpair\tNA12891\tNA12892\tCC\tCT\t1873\tC>T\tCC:6,TC:4\tCC:4,CT:4\n");
    // The row against the listing: the earlier sample shows the row's "from"
    // haplotype, the later one its "to" haplotype, which the earlier one
    // lacks; the two differ in one letter, at the row's site and by its change.
    const auto fields = [](const std::string& line) {
        // Empty fields are kept: the text after the last tab is added even when there is none, so
        // "a\tb\t" gives "a", "b" and "". The listing's three tabs therefore make four fields.
        std::vector<std::string> parts;
        size_t from = 0;
        for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
            parts.push_back(line.substr(from, tab - from));
        parts.push_back(line.substr(from));
        return parts;
    };
    const std::string table = read_file(dir.file("t.tsv"));
    // The first line holds the column names; the row starts after its line break.
    const size_t row_start = table.find('\n') + 1;
    const auto row = fields(table.substr(row_start, table.find('\n', row_start) - row_start));
    const auto listed = fields(result.out.substr(0, result.out.find('\n')));
    // These size checks must stop the test, since the lines below index into both vectors.
    ASSERT_EQ(row.size(), 10u);
    ASSERT_EQ(listed.size(), 4u);  // key, two samples, the empty field after the last tab
    EXPECT_EQ(listed[0], row[0]);
    const std::string& from = row[4];
    const std::string& to = row[5];
    EXPECT_NE(listed[1].find(from + " {"), std::string::npos);
    EXPECT_NE(listed[2].find(to + " {"), std::string::npos);
    EXPECT_EQ(listed[1].find(to + " {"), std::string::npos);
    ASSERT_EQ(from.size(), 2u);
    ASSERT_EQ(to.size(), 2u);
    // The index of the letter that differs. For CC and CT the first letters agree, so it is 1: the
    // next check compares the letters at 0, the site must be 1873 and the change C>T.
    const size_t letter = from[0] != to[0] ? 0 : 1;
    EXPECT_EQ(from[1 - letter], to[1 - letter]);
    EXPECT_EQ(row[6], letter == 0 ? "1846" : "1873");
    EXPECT_EQ(row[7], std::string(1, from[letter]) + ">" + to[letter]);
}

// CRAM copies of the real BAM files, made at test time with the reference of
// their folder, give the same .gen file and listing as the BAM files.
TEST(real_data, cram_copies_give_the_result_of_the_bam_files) {
    size_t compared = 0;
    for (const auto& set : datasets()) {
        std::string reference;
        std::error_code error;
        for (const auto& file : std::filesystem::directory_iterator(set.folder, error)) {
            const std::string name = file.path().filename().string();
            if (ends_with(name, ".fa") || ends_with(name, ".fasta") || ends_with(name, ".fasta.gz"))
                reference = file.path().string();
        }
        // CRAM files are made with a reference, so a folder without one is passed over.
        if (reference.empty()) continue;
        scratch_dir dir;
        std::string bams;
        std::string crams;
        for (const auto& bam : set.bams) {
            const std::string cram = dir.file(bam + ".cram");
            // The quotes keep a path with spaces together in the shell. The tool's own messages
            // are dropped, so a failure shows only in the exit status checked below.
            const std::string command = "samtools view -C -T '" + reference + "' -o '" + cram +
                                        "' '" + real_path(set, bam) + "' 2>/dev/null";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            bams += real_path(set, bam) + " ";
            crams += cram + " ";
        }
        const std::string count = std::to_string(set.bams.size());
        std::vector<std::pair<const char*, std::vector<std::string>>> programs = {
            {LINKPHASE_BINARY, {}}};
#ifdef BLOCKPHASE_BINARY
        programs.push_back({BLOCKPHASE_BINARY, {"4"}});
#endif
        for (const auto& [binary, extra] : programs) {
            SCOPED_TRACE(std::string(binary) + " " + set.folder);
            // The two runs differ in their output names, so that both .gen files still exist when
            // they are compared.
            std::vector<std::string> from_bam = {real_path(set, set.sites), bams, count, "500",
                                                 dir.file("bam")};
            std::vector<std::string> from_cram = {"--reference", reference, real_path(set, set.sites),
                                                  crams, count, "500", dir.file("cram")};
            from_bam.insert(from_bam.end(), extra.begin(), extra.end());
            from_cram.insert(from_cram.end(), extra.begin(), extra.end());
            const auto bam_result = run_binary(binary, from_bam);
            const auto cram_result = run_binary(binary, from_cram);
            // The status is held against the BAM run's, not against zero.
            EXPECT_EQ(cram_result.status, bam_result.status) << cram_result.err;
            EXPECT_EQ(cram_result.err.find("Could not"), std::string::npos) << cram_result.err;
            EXPECT_EQ(cram_result.out, bam_result.out);
            EXPECT_EQ(read_file(dir.file("cram.gen")), read_file(dir.file("bam.gen")));
            // Counts the bytes of the listings; if they are all empty, the test reports a skip.
            compared += bam_result.out.size();
        }
    }
    if (compared == 0) GTEST_SKIP() << "no real data with a reference beside the project";
}
