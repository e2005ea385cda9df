// Reading a file in chunks decoded on other threads gives the records of
// reading it in order, and its failure at the same record: with cuts at
// every record start or at few, with cuts that are no record starts, with
// moves to earlier and later records, and in files with a damaged block.
#include <gtest/gtest.h>

#include <htslib/bgzf.h>
#include <htslib/sam.h>

#include <random>

#include "fatal_error.h"
#include "fault_fixtures.h"
#include "program_run.h"
#include "random_alignments.h"
#include "reads/htslib_file.h"
#include "reads/sample_file.h"

using namespace phasing;

namespace {

// The virtual offset of every record of a BAM file, in order.
std::vector<uint64_t> record_offsets(const std::string& path) {
    std::vector<uint64_t> offsets;
    BGZF* stream = bgzf_open(path.c_str(), "r");
    sam_hdr_t* header = bam_hdr_read(stream);
    bam1_t* record = bam_init1();
    for (;;) {
        const uint64_t at = static_cast<uint64_t>(bgzf_tell(stream));
        if (bam_read1(stream, record) < 0) break;
        offsets.push_back(at);
    }
    bam_destroy1(record);
    sam_hdr_destroy(header);
    bgzf_close(stream);
    return offsets;
}

// What a reading gives: a line per record, and the failure that ends it.
// Before the records numbered in `moves`, reading moves to the record
// numbered by the move's second.
std::vector<std::string> read_through(sample_file& file, const std::vector<uint64_t>& offsets,
                                      const std::vector<std::pair<size_t, size_t>>& moves) {
    std::vector<std::string> lines;
    size_t taken = 0;
    size_t move = 0;
    try {
        for (;;) {
            if (move < moves.size() && taken == moves[move].first) {
                EXPECT_TRUE(seek_offset(file, offsets[moves[move].second]));
                lines.push_back("moved to " + std::to_string(moves[move].second));
                ++move;
            }
            if (!read_record(file)) break;
            ++taken;
            const bam1_t& r = *file.record;
            lines.push_back(std::string(bam_get_qname(&r)) + " " + std::to_string(r.core.tid) + ":" +
                            std::to_string(r.core.pos) + " " + std::to_string(r.core.l_qseq) + " next " +
                            std::to_string(tell_offset(file)));
        }
        lines.push_back("end");
    } catch (const fatal_error& failure) {
        lines.push_back(failure.detail + " / " + failure.what());
    }
    return lines;
}

std::string random_sam(std::mt19937& random, const alignment_shape& shape) {
    std::string sam = random_header(shape);
    std::vector<std::pair<int, int>> places;
    for (int i = 0; i < shape.reads; ++i)
        places.emplace_back(std::uniform_int_distribution<int>(0, shape.references - 1)(random),
                            std::uniform_int_distribution<int>(1, shape.reference_length - 200)(random));
    std::sort(places.begin(), places.end());
    for (int i = 0; i < shape.reads; ++i) {
        const int length = std::uniform_int_distribution<int>(shape.shortest, shape.longest)(random);
        std::string bases(static_cast<size_t>(length), 'A');
        for (auto& c : bases) c = "ACGT"[std::uniform_int_distribution<int>(0, 3)(random)];
        sam += "r" + std::to_string(i) + "\t0\tc" + std::to_string(places[i].first) + "\t" +
               std::to_string(places[i].second) + "\t60\t" + std::to_string(length) + "M\t*\t0\t0\t" + bases +
               "\t*\n";
    }
    return sam;
}

}  // namespace

TEST(chunked_reading, gives_the_records_and_the_failure_of_reading_in_order) {
    set_up_reading({});
    scratch_dir dir;
    std::mt19937 random(7);
    const alignment_shape shape{2, 8000, 100000, 50, 150};
    const std::string bam = dir.file("random.bam");
    make_bam(bam, random_sam(random, shape), false);
    const std::vector<uint64_t> offsets = record_offsets(bam);
    ASSERT_EQ(offsets.size(), 8000u);
    // A copy with a block in the middle damaged.
    std::string damaged_bytes = read_file(bam);
    const auto blocks = bgzf_blocks(damaged_bytes);
    ASSERT_GE(blocks.size(), 8u);
    const auto middle = blocks[blocks.size() / 2];
    for (size_t k = 0; k < 64; ++k) damaged_bytes[middle.first + middle.second / 2 + k] ^= '\x5a';
    const std::string damaged = dir.file("damaged.bam");
    write_file(damaged, damaged_bytes);

    // Cuts: every record start; every 500th; those and offsets one byte into
    // a record, which are no record starts.
    std::vector<uint64_t> every = offsets;
    std::vector<uint64_t> few;
    std::vector<uint64_t> false_ones;
    for (size_t i = 0; i < offsets.size(); i += 500) {
        few.push_back(offsets[i]);
        false_ones.push_back(offsets[i]);
        false_ones.push_back(offsets[i + 250] + 1);
    }
    std::sort(false_ones.begin(), false_ones.end());
    const std::vector<std::pair<size_t, size_t>> no_moves;
    const std::vector<std::pair<size_t, size_t>> moves = {{100, 3000}, {400, 200}, {2000, 7990}};
    const struct {
        const char* name;
        const std::vector<uint64_t>* cuts;
        uint64_t chunk_bytes;
        uint64_t bytes_ahead;
        unsigned threads;
    } cases[] = {
        {"every record, one ahead", &every, 1, 1, 1},
        {"every record, many ahead", &every, 1, 1 << 20, 3},
        {"few cuts", &few, 1, 100000, 2},
        {"cuts that are no record starts", &false_ones, 1, 100000, 2},
        {"large chunks", &every, 1 << 16, 1 << 17, 2},
    };
    for (const std::string& path : {bam, damaged}) {
        for (const auto& planned_moves : {no_moves, moves}) {
            const auto in_order = open_sample_file(path);
            const std::vector<std::string> expected = read_through(*in_order, offsets, planned_moves);
            ASSERT_GT(expected.size(), 100u);
            // The moves pass over the damaged block.
            if (path == damaged && planned_moves.empty()) {
                EXPECT_EQ(expected.back(),
                          damaged + ": damaged compressed block / Could not read input BAM file.");
            }
            for (const auto& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (path == damaged ? ", damaged" : "") +
                             (planned_moves.empty() ? "" : ", with moves"));
                const auto file = open_sample_file(path);
                chunk_plan plan;
                plan.chunk_bytes = c.chunk_bytes;
                plan.bytes_ahead = c.bytes_ahead;
                read_in_chunks(*file, *c.cuts, make_chunk_decoders(c.threads), plan);
                ASSERT_TRUE(file->chunks);
                EXPECT_EQ(read_through(*file, offsets, planned_moves), expected);
            }
        }
    }
}
