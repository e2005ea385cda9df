// Real sequencing data that this project did not write (public test files
// beside the project, when present): the shared streams against four library
// readers, and both programs run as a user would.
#include <gtest/gtest.h>

#include <api/BamReader.h>

#include "program_run.h"
#include "query_stream.h"
#include "site_list.h"

namespace {

struct real_dataset {
    const char* folder;
    std::vector<const char*> bams;
    const char* sites;
};

const std::vector<real_dataset>& datasets() {
    static const std::vector<real_dataset> all = {
        {"1000g_chr17_HG00100-2", {"mpileup.1.bam", "mpileup.2.bam", "mpileup.3.bam"}, "mpileup.1.out"},
        {"strelka_demo20_NA12891_NA12892", {"NA12891_demo20.bam", "NA12892_demo20.bam"}, "somatic.snvs.vcf.gz"},
        {"giab_NA12878_chr20", {"NA12878_small.bam"}, "test_nist.b37_chr20_100kbp_at_10mb.vcf.gz"},
        {"whatshap_aphid_vgsc_amplicon", {"MUT011_S351.bam"}, "MUT011_S351_splitfromjoint.vcf.gz"},
        {"whatshap_pacbio_HG004", {"pacbio.bam"}, "variants.vcf"},
    };
    return all;
}

std::string real_path(const real_dataset& set, const char* file) {
    return std::string(REALDATA_DIR) + "/" + set.folder + "/" + file;
}

bool available(const real_dataset& set) {
    return file_exists(real_path(set, set.sites));
}

std::string describe(const BamTools::BamAlignment& a) {
    std::string cigar;
    for (const auto& op : a.CigarData) cigar += std::to_string(op.Length) + op.Type;
    return a.Name + " " + std::to_string(a.RefID) + ":" + std::to_string(a.Position) + " " +
           std::to_string(a.AlignmentFlag) + " " + cigar + " " + a.AlignedBases;
}

// Queries at every site and a little around it, the pools in turn.
std::vector<scheduled_query> site_queries(const site_list& sites, BamTools::BamReader& header) {
    std::vector<scheduled_query> queries;
    uint8_t pool = 0;
    for (int64_t i = 0; i < site_count(sites); ++i) {
        const int32_t ref_id = header.GetReferenceID(site_chromosome(sites, i));
        if (ref_id < 0) continue;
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

TEST(real_data, shared_streams_match_four_library_readers) {
    size_t compared = 0;
    for (const auto& set : datasets()) {
        if (!available(set)) continue;
        sites_input input = open_sites_file(real_path(set, set.sites));
        const site_list sites = read_sites(input);
        for (const char* bam : set.bams) {
            const std::string path = real_path(set, bam);
            for (bool with_index : {false, true}) {
                SCOPED_TRACE(path + (with_index ? " with index" : ""));
                BamTools::BamReader readers[4];
                for (auto& reader : readers) ASSERT_TRUE(reader.Open(path));
                const auto queries = site_queries(sites, readers[0]);
                auto stream = open_query_stream(path, queries, with_index);
                stream->minimum_jump = 0;
                std::vector<BamTools::BamAlignment> shared;
                for (const auto& query : queries) {
                    BamTools::BamReader& reader = readers[query.pool];
                    reader.SetRegion(query.ref_id, query.site, query.ref_id, query.site);
                    std::vector<std::string> expected;
                    BamTools::BamAlignment alignment;
                    while (reader.GetNextAlignment(alignment)) expected.push_back(describe(alignment));
                    next_query_result(*stream, shared);
                    std::vector<std::string> got;
                    for (const auto& a : shared) got.push_back(describe(a));
                    ASSERT_EQ(got, expected) << query.ref_id << ":" << query.site;
                    compared += got.size();
                }
            }
        }
    }
    if (compared == 0) GTEST_SKIP() << "no real data beside the project";
    EXPECT_GT(compared, 1000u);
}

TEST(real_data, both_programs_give_one_answer_for_any_thread_count) {
    bool ran = false;
    for (const auto& set : datasets()) {
        if (!available(set)) continue;
        ran = true;
        std::string list;
        for (const char* bam : set.bams) list += real_path(set, bam) + " ";
        const std::string count = std::to_string(set.bams.size());
        scratch_dir dir;
        struct program {
            const char* binary;
            std::vector<std::string> extra;
        };
        std::vector<program> programs = {{LINKPHASE_BINARY, {}}};
#ifdef BLOCKPHASE_BINARY
        programs.push_back({BLOCKPHASE_BINARY, {"4"}});
#endif
        for (const auto& p : programs) {
            std::string first_out;
            std::string first_gen;
            for (const char* threads : {"1", "4"}) {
                SCOPED_TRACE(std::string(p.binary) + " " + set.folder + " threads " + threads);
                std::vector<std::string> arguments = {"--threads", threads, real_path(set, set.sites),
                                                      list, count, "500", dir.file("out")};
                arguments.insert(arguments.end(), p.extra.begin(), p.extra.end());
                const auto result = run_binary(p.binary, arguments);
                EXPECT_EQ(result.status, 0) << result.err;
                EXPECT_EQ(result.err.find("Could not"), std::string::npos) << result.err;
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

TEST(real_data, tumour_and_normal_differ_at_the_close_somatic_pair) {
    const real_dataset& set = datasets()[1];
    if (!available(set)) GTEST_SKIP() << "no real data beside the project";
    scratch_dir dir;
    const auto result = run_binary(
        LINKPHASE_BINARY, {real_path(set, set.sites),
                           real_path(set, set.bams[0]) + " " + real_path(set, set.bams[1]), "2",
                           "500", dir.file("out")});
    EXPECT_EQ(result.status, 0) << result.err;
    // NA12891 carries T at 1846 with C at 1873; NA12892 carries T at 1873.
    EXPECT_EQ(read_file(dir.file("out.gen")), "demo20:1846:1873\tTC\tCT\n");
    EXPECT_EQ(result.out, "demo20:1846:1873\tCC {6} TC {4} \tCC {4} CT {4} \t\n");
}
