// The shared stream against four real library readers opened without an
// index: every query of random schedules over random sorted BAM files must
// return the same alignments, with and without an index beside the file,
// read ahead with blocks inflated on the library's pool or decoded in chunks.
#include <gtest/gtest.h>

#include <api/BamReader.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "path_stream.h"
#include "program_run.h"
#include "random_alignments.h"
#include "read_description.h"
#include "reads/query_stream.h"

using namespace phasing;

namespace {

using bam_shape = alignment_shape;

struct compared {
    size_t alignments = 0;
    size_t jumps = 0;
};

void compare_with_library(const bam_shape& shape, unsigned seed, bool with_index, compared& total,
                          bool read_ahead = false, bool csi = false) {
    std::mt19937 random(seed);
    scratch_dir dir;
    const std::string bam = dir.file("random.bam");
    make_bam(bam, varied_random_sam(random, shape), with_index);
    if (with_index && csi) {
        // The CSI index in place of the BAI.
        std::remove((bam + ".bai").c_str());
        ASSERT_EQ(std::system(("samtools index -c '" + bam + "'").c_str()), 0);
    }
    const auto queries = random_queries(random, shape, 400, 1);

    BamTools::BamReader readers[4];
    for (auto& reader : readers) ASSERT_TRUE(reader.Open(bam));
    auto stream = open_path_stream(bam, queries, with_index);
    stream->minimum_jump = 0;
    if (read_ahead) {
        // Now and then with a short queue of inflated blocks, with a thread
        // of its own building the reads, and with room for few records
        // ahead rather than few queries.
        if (with_index && seed % 2 == 1) {
            // Decoded in chunks instead, cut at every block or every few,
            // on one or two threads, with one or more chunks ahead.
            chunk_plan plan;
            plan.chunk_bytes = 1 + seed % 3 * 40000;
            plan.bytes_ahead = 1 + seed % 3 * 100000;
            decode_in_chunks(*stream, make_chunk_decoders(1 + seed % 2), plan);
        } else {
            inflate_with(*stream, make_reading_threads(2), seed % 3 == 0);
        }
        const bool few_records = seed % 4 == 1;
        start_read_ahead(*stream, few_records ? 64 : 3, seed % 2 == 0, few_records ? 20 : 8192);
    }
    aligned_reads shared;
    for (size_t q = 0; q < queries.size(); ++q) {
        const auto& query = queries[q];
        BamTools::BamReader& reader = readers[query.pool];
        reader.SetRegion(query.ref_id, query.site, query.ref_id, query.site);
        std::vector<std::string> expected;
        BamTools::BamAlignment alignment;
        while (reader.GetNextAlignment(alignment)) expected.push_back(describe(alignment));
        // The programs jump after a query; without an index that must not move the reader.
        if (q % 3 == 0) reader.Jump(query.ref_id, query.site - 100);
        next_query_result(*stream, query.ref_id, query.site, shared);
        std::vector<std::string> got;
        for (const auto& a : shared) got.push_back(describe(*a));
        total.alignments += got.size();
        ASSERT_EQ(got, expected) << "seed " << seed << " query " << q << " pool "
                                 << int(query.pool) << " " << query.ref_id << ":" << query.site;
    }
    if (!read_ahead) total.jumps += stream->jumps;
}

}  // namespace

TEST(query_stream, matches_four_library_readers) {
    const bam_shape shapes[] = {
        {1, 6000, 20000, 30, 150},    // dense short reads
        {3, 800, 200000, 50, 150},    // sparse, several chromosomes
        {2, 600, 60000, 400, 3000},   // long reads
        {4, 2000, 40000, 20, 300},    // mixed
    };
    unsigned seed = 1;
    compared plain;
    compared indexed;
    compared csi_indexed;
    for (const auto& shape : shapes)
        for (int round = 0; round < 3; ++round, ++seed) {
            compare_with_library(shape, seed, false, plain);
            compare_with_library(shape, seed, true, indexed);
            compare_with_library(shape, seed, true, csi_indexed, false, true);
            compare_with_library(shape, seed, round % 2 == 0, plain, true, round == 2);
        }
    EXPECT_GT(plain.alignments, 2000u);
    EXPECT_EQ(plain.jumps, 0u);
    EXPECT_GT(indexed.jumps, 20u);
    EXPECT_GT(csi_indexed.jumps, 20u);
}

TEST(query_stream, classifies_like_the_library) {
    // Region at site 100 of reference 1: before, overlapping, after.
    EXPECT_EQ(classify(0, 500, 600, 1, 100), region_state::before);
    EXPECT_EQ(classify(1, 50, 100, 1, 100), region_state::before);
    EXPECT_EQ(classify(1, 50, 101, 1, 100), region_state::overlaps);
    EXPECT_EQ(classify(1, 99, 150, 1, 100), region_state::overlaps);
    EXPECT_EQ(classify(1, 100, 150, 1, 100), region_state::after);
    EXPECT_EQ(classify(2, 0, 10, 1, 100), region_state::after);
    EXPECT_EQ(classify(-1, -1, -1, 1, 100), region_state::after);
}

TEST(query_stream, reads_on_past_an_empty_block_inside_the_file) {
    // An empty BGZF block is valid anywhere in a file; the stream reads on
    // after it and loses none of the alignments that follow.
    scratch_dir dir;
    std::string sam = "@HD\tVN:1.6\tSO:coordinate\n@SQ\tSN:c0\tLN:5000\n";
    for (int i = 0; i < 50; ++i)
        sam += "r" + std::to_string(i) + "\t0\tc0\t" + std::to_string(100 + i) +
               "\t60\t30M\t*\t0\t0\t" + std::string(30, 'A') + "\t*\n";
    make_bam(dir.file("plain.bam"), sam);
    const std::string bytes = read_file(dir.file("plain.bam"));
    // The header stands in a block of its own; put an empty block after it.
    const size_t first_block = static_cast<size_t>(static_cast<uint8_t>(bytes[16])) +
                               (static_cast<size_t>(static_cast<uint8_t>(bytes[17])) << 8) + 1;
    const std::string empty_block("\x1f\x8b\x08\x04\0\0\0\0\0\xff\x06\0BC\x02\0\x1b\0\x03\0\0\0\0\0\0\0\0\0", 28);
    write_file(dir.file("gap.bam"), bytes.substr(0, first_block) + empty_block + bytes.substr(first_block));
    const std::vector<scheduled_query> queries = {{0, 0, 120}, {1, 0, 140}};
    aligned_reads plain;
    aligned_reads gap;
    auto plain_stream = open_path_stream(dir.file("plain.bam"), queries, false);
    auto gap_stream = open_path_stream(dir.file("gap.bam"), queries, false);
    for (size_t q = 0; q < queries.size(); ++q) {
        next_query_result(*plain_stream, queries[q].ref_id, queries[q].site, plain);
        next_query_result(*gap_stream, queries[q].ref_id, queries[q].site, gap);
        ASSERT_FALSE(plain.empty());
        ASSERT_EQ(gap.size(), plain.size());
        for (size_t i = 0; i < gap.size(); ++i) EXPECT_EQ(describe(*gap[i]), describe(*plain[i]));
    }
}

// Queries to skip move their pools on as they would: every other query gives
// what it gives when nothing is skipped, with and without an index, also
// read ahead. A part of a run skips the queries of the parts before it.
TEST(query_stream, skipped_queries_leave_the_pools_where_they_would_stand) {
    const bam_shape shapes[] = {{1, 6000, 20000, 30, 150}, {3, 800, 200000, 50, 150}};
    unsigned seed = 100;
    size_t alignments = 0;
    size_t jumps = 0;
    for (const auto& shape : shapes)
        for (int round = 0; round < 4; ++round, ++seed) {
            std::mt19937 random(seed);
            scratch_dir dir;
            const std::string bam = dir.file("random.bam");
            const bool with_index = round % 2 == 1;
            make_bam(bam, varied_random_sam(random, shape), with_index);
            const auto queries = random_queries(random, shape, 300, 1);
            auto skipping = queries;
            // The last queries skipped too: the read-ahead ends without a result.
            for (size_t q = 0; q < skipping.size(); ++q)
                skipping[q].skip = q < 100 || q % 7 == 3 || q + 5 >= skipping.size();
            auto all = open_path_stream(bam, queries, with_index);
            auto some = open_path_stream(bam, skipping, with_index);
            all->minimum_jump = 0;
            some->minimum_jump = 0;
            if (round >= 2) start_read_ahead(*some, 3, round == 3);
            if (round == 1) pass_skipped_queries(*some);
            aligned_reads expected;
            aligned_reads got;
            for (size_t q = 0; q < queries.size(); ++q) {
                next_query_result(*all, queries[q].ref_id, queries[q].site, expected);
                if (skipping[q].skip) continue;
                next_query_result(*some, queries[q].ref_id, queries[q].site, got);
                ASSERT_EQ(got.size(), expected.size()) << "seed " << seed << " query " << q;
                for (size_t a = 0; a < got.size(); ++a)
                    ASSERT_EQ(describe(*got[a]), describe(*expected[a])) << "seed " << seed << " query " << q;
                alignments += got.size();
            }
            if (round == 1) jumps += some->jumps;
        }
    EXPECT_GT(alignments, 500u) << alignments;
    EXPECT_GT(jumps, 0u);
}
