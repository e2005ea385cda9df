// Shares of a stream against the whole stream: every share, started from a
// guess that the share before confirms or from the exact state that share
// noted, gives each of its queries what the whole stream gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "path_stream.h"
#include "program_run.h"
#include "random_alignments.h"
#include "read_description.h"
#include "reads/index_windows.h"
#include "reads/query_shares.h"
#include "sam_text.h"
#include "share_guess_fixture.h"

using namespace phasing;

namespace {

using descriptions = std::vector<std::vector<std::string>>;

// What the whole stream gives for every query (nothing for one to skip).
descriptions whole_results(const std::string& bam, const std::vector<scheduled_query>& queries) {
    auto whole = open_path_stream(bam, queries, true);
    descriptions results(queries.size());
    aligned_reads alignments;
    for (size_t q = 0; q < queries.size(); ++q) {
        if (queries[q].skip) continue;
        next_query_result(*whole, queries[q].ref_id, queries[q].site, alignments);
        for (const auto& a : alignments) results[q].push_back(describe(*a));
    }
    return results;
}

// Reads a share to its end: its queries' results, and the pools it noted
// where the next share starts.
std::optional<pool_state> read_share(share& opened, const share_bounds& bounds,
                                     descriptions& results) {
    const auto& queries = *opened.stream->queries;
    opened.stream->minimum_jump = 0;
    aligned_reads alignments;
    for (size_t q = bounds.begin; q < bounds.end; ++q) {
        if (queries[q].skip) continue;
        next_query_result(*opened.stream, queries[q].ref_id, queries[q].site, alignments);
        results[q].clear();
        for (const auto& a : alignments) results[q].push_back(describe(*a));
    }
    return finish_share(opened);
}

struct share_counts {
    size_t agreed = 0;     // guesses confirmed
    size_t read_again = 0;  // guesses the share before did not confirm
    size_t alignments = 0;
};

// Every split of the queries into `count` shares, each read from its guess
// and from the exact start, against the whole stream.
void compare_shares(const std::string& bam, const std::vector<scheduled_query>& queries,
                    size_t count, share_counts& counts, const std::string& trace) {
    const descriptions expected = whole_results(bam, queries);
    std::vector<std::unique_ptr<query_stream>> streams;
    streams.push_back(open_path_stream(bam, queries, true));
    ASSERT_TRUE(shares_fit(streams)) << trace;
    size_t first = 0;
    while (first < queries.size() && queries[first].skip) ++first;
    std::vector<size_t> targets;
    for (size_t k = 1; k < count; ++k) targets.push_back(first + (queries.size() - first) * k / count);
    std::vector<size_t> starts = share_starts(streams, first, targets);
    starts.push_back(queries.size());
    std::optional<pool_state> exact;
    for (size_t k = 0; k + 1 < starts.size(); ++k) {
        SCOPED_TRACE(trace + " share " + std::to_string(k) + " of " + std::to_string(starts.size() - 1));
        const share_bounds bounds{starts[k], starts[k + 1], k == 0};
        descriptions from_guess(queries.size());
        share guessed = open_share(*streams[0], bounds, std::nullopt);
        const std::optional<pool_state> noted = read_share(guessed, bounds, from_guess);
        descriptions from_exact(queries.size());
        std::optional<pool_state> noted_exact = noted;
        if (k > 0) {
            // The guess of a later share, confirmed or not by the exact start.
            ASSERT_TRUE(exact);
            share started = open_share(*streams[0], bounds, exact);
            noted_exact = read_share(started, bounds, from_exact);
            if (start_agrees(queries, bounds, guessed.start, *exact)) {
                ++counts.agreed;
                for (size_t q = bounds.begin; q < bounds.end; ++q)
                    ASSERT_EQ(from_guess[q], expected[q]) << "query " << q << " from the guess";
            } else {
                ++counts.read_again;
            }
        }
        if (k == 0) from_exact = from_guess;
        for (size_t q = bounds.begin; q < bounds.end; ++q) {
            ASSERT_EQ(from_exact[q], expected[q]) << "query " << q;
            counts.alignments += from_exact[q].size();
        }
        if (bounds.end < queries.size()) {
            ASSERT_TRUE(noted_exact);
        }
        exact = noted_exact;
    }
}

}  // namespace

// Random sorted files over several index windows, random queries in file
// order (some skipped at the start, as in a part of a run), cut into 2 to
// 40 shares.
TEST(query_shares, give_the_whole_streams_results_from_every_start) {
    const alignment_shape shapes[] = {{1, 6000, 200000, 30, 150}, {3, 3000, 60000, 50, 150}};
    share_counts counts;
    unsigned seed = 300;
    for (const auto& shape : shapes)
        for (int round = 0; round < 3; ++round, ++seed) {
            std::mt19937 random(seed);
            scratch_dir dir;
            const std::string bam = dir.file("random.bam");
            make_bam(bam, varied_random_sam(random, shape), true);
            // Sites all over the references, sorted; now and then the same
            // site twice.
            std::vector<scheduled_query> queries(600);
            for (auto& query : queries) {
                query.pool = static_cast<uint8_t>(random() % 4);
                query.ref_id = static_cast<int32_t>(random() % static_cast<unsigned>(shape.references));
                query.site = 1 + static_cast<int32_t>(random() % static_cast<unsigned>(shape.reference_length));
            }
            std::sort(queries.begin(), queries.end(), [](const auto& a, const auto& b) {
                return a.ref_id != b.ref_id ? a.ref_id < b.ref_id : a.site < b.site;
            });
            for (size_t q = 0; q < queries.size(); ++q) {
                if (q % 50 == 7) queries[q].site = queries[q - 1].site;
                queries[q].skip = round == 1 && q < 100;
            }
            for (const size_t count : {2, 7, 40})
                compare_shares(bam, queries, count, counts,
                               "seed " + std::to_string(seed) + ", " + std::to_string(count) + " shares");
        }
    EXPECT_GT(counts.agreed, 50u);
    EXPECT_GT(counts.alignments, 5000u);
}

// A query of the pool just before the index's offset for the next share's
// first query, past every record before that offset: the whole stream still
// has it open there, and the first record at the offset finishes it and is
// used up, while the guess takes it as finished. When that record overlaps
// the pool's next query, the guess gives a read too many and must not be
// confirmed; when it does not, the results agree and it is.
TEST(query_shares, a_guess_is_confirmed_only_where_its_results_agree) {
    struct guess_case {
        int next_site;  // the next query of the pool, the second share's first
        bool agrees;
    };
    const guess_case cases[] = {{16400, false}, {17000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("next query at " + std::to_string(c.next_site));
        scratch_dir dir;
        const std::string bam = dir.file("gap.bam");
        make_gap_bam(bam, "chr1", 0);
        const std::vector<scheduled_query> queries{{0, 0, 16200, false}, {0, 0, c.next_site, false}};
        std::vector<std::unique_ptr<query_stream>> streams;
        streams.push_back(open_path_stream(bam, queries, true));
        ASSERT_TRUE(shares_fit(streams));
        ASSERT_EQ(share_starts(streams, 0, {1}), (std::vector<size_t>{0, 1}));
        descriptions results(2);
        share first = open_share(*streams[0], {0, 1, true}, std::nullopt);
        const std::optional<pool_state> noted = read_share(first, {0, 1, true}, results);
        ASSERT_TRUE(noted);
        EXPECT_EQ((*noted)[0], 0u) << "the first query is still open at the offset";
        share guessed = open_share(*streams[0], {1, 2, false}, std::nullopt);
        read_share(guessed, {1, 2, false}, results);
        EXPECT_EQ(guessed.start.pools[0], 1u) << "the guess takes the first query as finished";
        EXPECT_EQ(results[1].size(), c.agrees ? 0u : 1u);
        EXPECT_EQ(start_agrees(queries, {1, 2, false}, guessed.start, *noted), c.agrees);
        share exact = open_share(*streams[0], {1, 2, false}, noted);
        read_share(exact, {1, 2, false}, results);
        EXPECT_EQ(results[1], whole_results(bam, queries)[1]);
        EXPECT_TRUE(results[1].empty());
    }
}

// A share whose first query no read covers (the first record of its window
// starts past it): the guess takes that query as open, as the whole stream
// has it there (no record before the offset starts in its window), and the
// first record finishes it, without reading the file to its end for it.
TEST(query_shares, a_query_no_read_covers_is_answered_at_once) {
    scratch_dir dir;
    const std::string bam = dir.file("late.bam");
    std::string sam = sam_header({"chr1"}) + sam_record("before", 0, "chr1", 16000, "100M", std::string(100, 'A'));
    for (int i = 0; i < 300; ++i)
        sam += sam_record("r" + std::to_string(i), 0, "chr1", 16601 + 10 * i, "100M", std::string(100, 'C'));
    make_bam(bam, sam, true);
    const std::vector<scheduled_query> queries{{0, 0, 16200, false}, {1, 0, 16500, false}};
    std::vector<std::unique_ptr<query_stream>> streams;
    streams.push_back(open_path_stream(bam, queries, true));
    ASSERT_EQ(share_starts(streams, 0, {1}), (std::vector<size_t>{0, 1}));
    descriptions results(2);
    share guessed = open_share(*streams[0], {1, 2, false}, std::nullopt);
    read_share(guessed, {1, 2, false}, results);
    EXPECT_EQ(guessed.start.pools[1], 1u) << "the guess takes the share's query as open";
    EXPECT_TRUE(results[1].empty());
    EXPECT_EQ(results[1], whole_results(bam, queries)[1]);
    EXPECT_LT(guessed.stream->records_read, 10u) << "read on for a finished query";
    // The whole stream stands there as guessed.
    share first = open_share(*streams[0], {0, 1, true}, std::nullopt);
    descriptions first_results(2);
    const std::optional<pool_state> noted = read_share(first, {0, 1, true}, first_results);
    ASSERT_TRUE(noted);
    EXPECT_TRUE(start_agrees(queries, {1, 2, false}, guessed.start, *noted));
}

// Where no read lies, the index gives several windows the same offset: a
// share never starts where the one before it starts, so that each share
// has an offset of its own to note for the next.
TEST(query_shares, start_past_one_another_across_windows_without_reads) {
    scratch_dir dir;
    const std::string bam = dir.file("gap.bam");
    std::string sam = sam_header({"chr1"});
    for (int i = 0; i < 200; ++i) sam += sam_record("a" + std::to_string(i), 0, "chr1", 100 + 50 * i, "100M", std::string(100, 'A'));
    for (int i = 0; i < 200; ++i) sam += sam_record("b" + std::to_string(i), 0, "chr1", 90000 + 50 * i, "100M", std::string(100, 'C'));
    make_bam(bam, sam, true);
    // A query in each window from the first to past the second run of reads.
    std::vector<scheduled_query> queries;
    std::vector<size_t> targets;
    for (int w = 0; w < 8; ++w) {
        if (w > 0) targets.push_back(queries.size());
        for (int k = 0; k < 3; ++k)
            queries.push_back({static_cast<uint8_t>(queries.size() % 4), 0, 16384 * w + 200 + 100 * k, false});
    }
    std::vector<std::unique_ptr<query_stream>> streams;
    streams.push_back(open_path_stream(bam, queries, true));
    const std::vector<size_t> starts = share_starts(streams, 0, targets);
    ASSERT_GE(starts.size(), 2u);
    uint64_t last = 0;
    for (size_t k = 1; k < starts.size(); ++k) {
        const uint64_t offset = safe_start(*streams[0]->index, 0, queries[starts[k]].site);
        EXPECT_GT(offset, last) << "share " << k;
        last = offset;
    }
    EXPECT_LT(starts.size(), targets.size() + 1) << "windows without reads share an offset";
    share_counts counts;
    compare_shares(bam, queries, 8, counts, "gap");
    EXPECT_GT(counts.alignments, 0u);
}

// Reads only in islands, as in targeted sequencing, each in an index window
// of its own, with sites from 60 bases before each island's first read to
// one past its last read's start: at a share's start the whole stream
// still has the sites before the island open (no record before the offset
// starts in the island's window), and the last site of the island before
// (no read starts past it). The guess takes the first as open, and follows
// the island before from a guess at its start for the second, so every
// later share's guess holds. Both were taken as finished, and every share
// was read again.
TEST(query_shares, guess_the_sites_around_an_island_of_reads_as_the_stream_has_them) {
    scratch_dir dir;
    const std::string bam = dir.file("islands.bam");
    std::string sam = sam_header({"chr1"});
    std::vector<scheduled_query> queries;
    for (int island = 1; island <= 5; ++island) {
        const int start = 20000 * island;
        for (int i = 0; i < 100; ++i)
            sam += sam_record("i" + std::to_string(island) + "_" + std::to_string(i), 0, "chr1",
                              start + 3 * i, "100M", std::string(100, 'A'));
        for (const int site : {start - 60, start - 30, start + 30, start + 60, start + 90, start + 299})
            queries.push_back({static_cast<uint8_t>(queries.size() % 4), 0, site, false});
    }
    make_bam(bam, sam, true);
    std::vector<std::unique_ptr<query_stream>> streams;
    streams.push_back(open_path_stream(bam, queries, true));
    const auto before =
        last_window_before(*streams[0]->index, 0, safe_start(*streams[0]->index, 0, 60000 - 60));
    ASSERT_TRUE(before);
    EXPECT_EQ(before->end, int64_t{(40000 + 300) / 16384 + 1} * 16384)
        << "the end of the window of the island before";
    EXPECT_EQ(before->offset, safe_start(*streams[0]->index, 0, 40000));
    share_counts counts;
    compare_shares(bam, queries, 5, counts, "islands");
    EXPECT_EQ(counts.read_again, 0u);
    EXPECT_GE(counts.agreed, 3u);
}
