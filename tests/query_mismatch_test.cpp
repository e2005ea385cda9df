// Every query result carries the place of its query. Code that takes a
// result for another place than the stream's next query (the plan of the
// queries and its consumer disagree) stops with an internal error instead of
// counting another query's reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "block_reads.h"
#include "fatal_error.h"
#include "path_stream.h"
#include "program_run.h"
#include "read_collection.h"
#include "sam_text.h"
#include "whole_chromosome_collection.h"

using namespace phasing;

namespace {

// A sorted file of reads at 95 on chr1 and chr2, and a stream over it with a
// query at site 100 of each (pools 0 and 1).
struct planned_file {
    scratch_dir dir;
    std::string bam = dir.file("s.bam");
    std::vector<scheduled_query> plan{{0, 0, 100}, {1, 1, 100}};
    planned_file() {
        std::string sam = sam_header({"chr1", "chr2"});
        for (const char* chromosome : {"chr1", "chr2"})
            for (int k = 0; k < 3; ++k)
                sam += sam_record("r" + std::to_string(k), 0x1 | 0x40, chromosome, 95, "20M",
                                  std::string(20, 'G'));
        make_bam(bam, sam);
    }
};

// The message the caller gets, or "" when none.
template <typename Call>
std::string failure_of(Call call) {
    try {
        call();
    } catch (const fatal_error& error) {
        return error.what();
    }
    return std::string();
}

}  // namespace

TEST(query_mismatch, the_stream_gives_a_result_only_for_its_own_query) {
    struct asked {
        const char* what;
        int32_t ref_id;
        int32_t site;
        const char* message;  // after "Internal error: the reads at "
    };
    const asked cases[] = {
        {"another site", 1, 120,
         "reference 1, site 120 were asked for, but the planned query is at reference 1, site 100."},
        {"another reference", 0, 100,
         "reference 0, site 100 were asked for, but the planned query is at reference 1, site 100."},
        {"unknown reference", -1, 100,
         "reference -1, site 100 were asked for, but the planned query is at reference 1, site 100."},
    };
    const planned_file file;
    for (const bool read_ahead : {false, true})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (read_ahead ? ", read ahead" : ""));
            auto stream = open_path_stream(file.bam, file.plan, false);
            if (read_ahead) start_read_ahead(*stream, 2);
            aligned_reads reads;
            next_query_result(*stream, 0, 100, reads);
            EXPECT_EQ(reads.size(), 3u);
            EXPECT_EQ(failure_of([&] { next_query_result(*stream, c.ref_id, c.site, reads); }),
                      std::string("Internal error: the reads at ") + c.message);
        }
    // Past the last query.
    for (const bool read_ahead : {false, true}) {
        auto stream = open_path_stream(file.bam, file.plan, false);
        if (read_ahead) start_read_ahead(*stream, 2);
        aligned_reads reads;
        next_query_result(*stream, 0, 100, reads);
        next_query_result(*stream, 1, 100, reads);
        EXPECT_EQ(reads.size(), 3u);
        EXPECT_EQ(failure_of([&] { next_query_result(*stream, 1, 100, reads); }),
                  "Internal error: the reads at reference 1, site 100 were asked for, but no "
                  "planned query is left.");
    }
}

TEST(query_mismatch, both_programs_collections_check_the_query_they_take) {
    const planned_file file;
    const std::string expected =
        "Internal error: the reads at reference 0, site 120 were asked for, but the planned "
        "query is at reference 0, site 100.";
    {
        auto stream = open_path_stream(file.bam, file.plan, false);
        linkphase::chromosome_reads reads;
        linkphase::site_pileup_map pileups;
        EXPECT_EQ(failure_of([&] {
                      linkphase::collect_haplotype(*stream, 0, 120, 130, 100, reads, pileups,
                                                   {{0, "chr1"}, {1, "chr2"}});
                  }),
                  expected);
    }
    {
        auto stream = open_path_stream(file.bam, file.plan, false);
        std::vector<int32_t> positions{120, 125};
        EXPECT_EQ(failure_of([&] { blockphase::collect_haplotype(*stream, 0, positions, 100, 0); }),
                  expected);
    }
}
