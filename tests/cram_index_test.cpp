// CRAM files with their .crai index: every query of random schedules over
// random CRAM copies must return the same alignments with and without the
// index, and an index that does not fit is left with a warning.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>

#include "path_stream.h"
#include "program_run.h"
#include "random_alignments.h"
#include "read_description.h"
#include "reads/query_stream.h"

using namespace phasing;

namespace {

struct cram_shape : alignment_shape {
    int reads_per_slice;
    int slices_per_container;
};

void make_reference(const std::string& path, std::mt19937& random, const cram_shape& shape) {
    std::string text;
    for (int r = 0; r < shape.references; ++r) {
        text += ">c" + std::to_string(r) + "\n";
        for (int i = 0; i < shape.reference_length; ++i) {
            text += "ACGT"[random() & 3];
            if (i % 60 == 59) text += '\n';
        }
        text += '\n';
    }
    write_file(path, text);
    ASSERT_EQ(std::system(("samtools faidx '" + path + "'").c_str()), 0);
}

std::string random_sam(std::mt19937& random, const cram_shape& shape) {
    std::string sam = random_header(shape);
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    for (int i = 0; i < shape.reads; ++i) {
        const int kind = pick(0, 19);
        const int length = pick(shape.shortest, shape.longest);
        std::string cigar = std::to_string(length) + "M";
        int bases = length;
        if (kind >= 14 && kind < 18) {
            const int gap = pick(1, 30);
            const char gap_type = "DNI"[pick(0, 2)];
            cigar = "3S" + std::to_string(length) + "M" + std::to_string(gap) + gap_type + "10M";
            bases = 3 + length + 10 + (gap_type == 'I' ? gap : 0);
        }
        std::string sequence(static_cast<size_t>(bases), 'A');
        for (auto& c : sequence) c = "ACGT"[pick(0, 3)];
        const bool unmapped = kind >= 18;
        const bool unplaced = unmapped && pick(0, 1) == 0;
        int flag = 1 | (pick(0, 1) ? 64 : 128);
        if (unmapped) {
            flag |= 4;
            cigar = "*";
        }
        const int reference = pick(0, shape.references - 1);
        const int position = pick(1, shape.reference_length - shape.longest - 60);
        sam += "r" + std::to_string(i) + "\t" + std::to_string(flag) + "\t" +
               (unplaced ? std::string("*") : "c" + std::to_string(reference)) + "\t" +
               (unplaced ? std::string("0") : std::to_string(position)) + "\t60\t" + cigar +
               "\t*\t0\t0\t" + sequence + "\t*\n";
    }
    return sam;
}

// A sorted CRAM copy of random reads in small containers, with its .crai.
void make_indexed_cram(const scratch_dir& dir, std::mt19937& random, const cram_shape& shape) {
    make_reference(dir.file("ref.fa"), random, shape);
    make_bam(dir.file("random.bam"), random_sam(random, shape));
    const std::string command =
        "samtools view -C -T '" + dir.file("ref.fa") + "' --output-fmt-option seqs_per_slice=" +
        std::to_string(shape.reads_per_slice) + " --output-fmt-option slices_per_container=" +
        std::to_string(shape.slices_per_container) + " -o '" + dir.file("random.cram") + "' '" +
        dir.file("random.bam") + "' 2>/dev/null && samtools index '" + dir.file("random.cram") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

// With `after_first`, that runs once the first result has been taken.
std::vector<std::vector<std::string>> all_results(const std::string& cram,
                                                  const std::vector<scheduled_query>& queries,
                                                  bool with_index, bool read_ahead, size_t& jumps,
                                                  std::string* unfit = nullptr,
                                                  const std::function<void()>& after_first = {}) {
    auto stream = open_path_stream(cram, queries, with_index);
    if (unfit) *unfit = stream->unfit_index;
    stream->minimum_cram_jump = 0;
    if (read_ahead) {
        inflate_with(*stream, make_reading_threads(2));
        start_read_ahead(*stream, 3);
    }
    std::vector<std::vector<std::string>> results;
    aligned_reads shared;
    for (const auto& query : queries) {
        next_query_result(*stream, query.ref_id, query.site, shared);
        results.emplace_back();
        for (const auto& a : shared) results.back().push_back(describe(*a));
        if (after_first && results.size() == 1) after_first();
    }
    // The reading thread's last jump came before the last result it handed
    // over, so the count is complete and safe to read here.
    jumps += stream->jumps;
    return results;
}

struct reference_for_reading {
    explicit reference_for_reading(const std::string& path) { set_up_reading({path}); }
    ~reference_for_reading() { set_up_reading({}); }
};

}  // namespace

TEST(cram_index, gives_what_reading_through_gives) {
    const cram_shape shapes[] = {
        {{1, 6000, 20000, 30, 150}, 100, 1},    // dense short reads
        {{3, 900, 200000, 50, 150}, 40, 2},     // sparse, several chromosomes
        {{2, 600, 60000, 400, 3000}, 30, 1},    // long reads
        {{5, 400, 30000, 20, 300}, 60, 3},      // few reads a chromosome: mixed slices
    };
    unsigned seed = 1;
    size_t jumps = 0;
    size_t alignments = 0;
    for (const auto& shape : shapes)
        for (int round = 0; round < 3; ++round, ++seed) {
            std::mt19937 random(seed);
            scratch_dir dir;
            make_indexed_cram(dir, random, shape);
            const reference_for_reading reference(dir.file("ref.fa"));
            const auto queries = random_queries(random, shape, 400, 3);
            const std::string cram = dir.file("random.cram");
            size_t unused = 0;
            size_t ahead_jumps = 0;
            const auto expected = all_results(cram, queries, false, false, unused);
            const auto bam = all_results(dir.file("random.bam"), queries, false, false, unused);
            const auto indexed = all_results(cram, queries, true, false, jumps);
            const auto ahead = all_results(cram, queries, true, true, ahead_jumps);
            ASSERT_EQ(unused, 0u);
            for (size_t q = 0; q < queries.size(); ++q) {
                ASSERT_EQ(indexed[q], expected[q]) << "seed " << seed << " query " << q;
                ASSERT_EQ(ahead[q], expected[q]) << "seed " << seed << " query " << q;
                ASSERT_EQ(bam[q].size(), expected[q].size()) << "seed " << seed << " query " << q;
                alignments += expected[q].size();
            }
        }
    EXPECT_GT(alignments, 2000u);
    EXPECT_GT(jumps, 20u);
}

// On the thread pool the library loads each chromosome's reference whole,
// and a jump's new handle takes over the references already open instead of
// loading them again: with the reference file gone once reading has begun,
// many jumps over several chromosomes still land and give what reading
// through gives.
TEST(cram_index, jumps_on_the_thread_pool_share_the_loaded_reference) {
    const cram_shape shape{{4, 8000, 150000, 50, 150}, 20, 1};
    size_t jumps = 0;
    for (unsigned seed = 40; seed < 43; ++seed) {
        std::mt19937 random(seed);
        scratch_dir dir;
        make_indexed_cram(dir, random, shape);
        // Under a name of its own, which the files' headers do not give.
        ASSERT_EQ(std::rename(dir.file("ref.fa").c_str(), dir.file("given.fa").c_str()), 0);
        ASSERT_EQ(std::rename(dir.file("ref.fa.fai").c_str(), dir.file("given.fa.fai").c_str()), 0);
        const reference_for_reading reference(dir.file("given.fa"));
        // Runs of three sites 25,000 bases apart, far beyond the containers
        // the pool decodes ahead, on every chromosome.
        std::vector<scheduled_query> queries;
        for (int32_t chromosome = 0; chromosome < shape.references; ++chromosome)
            for (int32_t site = 700; site < shape.reference_length; site += 25000)
                for (const int32_t step : {0, 40, 90}) {
                    scheduled_query query;
                    query.pool = static_cast<uint8_t>(random() % 4);
                    query.ref_id = chromosome;
                    query.site = site + step + static_cast<int32_t>(random() % 500);
                    queries.push_back(query);
                }
        const std::string cram = dir.file("random.cram");
        size_t unused = 0;
        const auto expected = all_results(cram, queries, false, false, unused);
        const auto bam = all_results(dir.file("random.bam"), queries, false, false, unused);
        testing::internal::CaptureStderr();
        const auto ahead = all_results(cram, queries, true, true, jumps, nullptr, [&] {
            std::remove(dir.file("given.fa").c_str());
            std::remove(dir.file("given.fa.fai").c_str());
        });
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        for (size_t q = 0; q < queries.size(); ++q) {
            ASSERT_EQ(ahead[q], expected[q]) << "seed " << seed << " query " << q;
            ASSERT_EQ(bam[q].size(), expected[q].size()) << "seed " << seed << " query " << q;
        }
    }
    EXPECT_GT(jumps, 50u);
}

// Another file's index, and damaged ones: a warning, then what the stream
// gives without an index.
TEST(cram_index, that_does_not_fit_is_left_with_a_warning) {
    const cram_shape shape{{2, 3000, 40000, 50, 150}, 50, 1};
    std::mt19937 random(7);
    scratch_dir dir;
    make_indexed_cram(dir, random, shape);
    const reference_for_reading reference(dir.file("ref.fa"));
    const std::string cram = dir.file("random.cram");
    const std::string index = read_file(cram + ".crai");
    // Another file's: the same reads in containers of other sizes.
    ASSERT_EQ(std::system(("samtools view -C -T '" + dir.file("ref.fa") +
                           "' --output-fmt-option seqs_per_slice=70 -o '" + dir.file("other.cram") +
                           "' '" + dir.file("random.bam") + "' 2>/dev/null && samtools index '" +
                           dir.file("other.cram") + "'").c_str()),
              0);
    const std::string other = read_file(dir.file("other.cram.crai"));
    const std::string size = std::to_string(read_file(cram).size());
    // Offsets past the end, and a container that is not where it is said to be.
    const std::string past_end = "0\t1\t500\t" + size + "\t0\t100\n";
    const std::string misplaced =
        "0\t1\t10\t100\t0\t10\n0\t20000\t100\t" + std::to_string(read_file(cram).size() - 100) + "\t0\t10\n";
    const auto queries = random_queries(random, shape, 300, 3);
    size_t unused = 0;
    const auto expected = all_results(cram, queries, false, false, unused);
    for (const std::string& bad : {other, past_end, misplaced, std::string("not an index"),
                                   index.substr(0, index.size() / 2)}) {
        write_file(cram + ".crai", bad);
        testing::internal::CaptureStderr();
        size_t jumps = 0;
        std::string unfit;
        const auto got = all_results(cram, queries, true, false, jumps, &unfit);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got, expected);
        // Found unfit on loading (warned about by the run), or where a jump lands.
        const std::string warning =
            "Warning: index file " + cram + ".crai does not fit its BAM file; it is not used.\n";
        if (unfit.empty())
            EXPECT_EQ(err, warning) << bad.size();
        else
            EXPECT_EQ(unfit + err, cram + ".crai") << bad.size();
    }
}
