#include <gtest/gtest.h>

#include <set>

#include "path_stream.h"
#include "test_builders.h"

#include "program_run.h"
#include "block_reads.h"
#include "sam_text.h"

using namespace phasing;

using blockphase::read_record_map;
using blockphase::retain_alignments;
using blockphase::tally_alignments;

namespace {

constexpr int first_mate = 0x1 | 0x40;
constexpr int second_mate = 0x1 | 0x80;
constexpr int unmapped = 0x4;

// An alignment at 0-based `position` with `bases` as its aligned bases and a
// plain match CIGAR unless one is given, on reference 3.
std::shared_ptr<const aligned_read> alignment(const std::string& name, int flag,
                                              int32_t position, const std::string& bases,
                                              std::vector<cigar_op> cigar = {}) {
    return make_alignment(name, flag, position, bases, std::move(cigar), 3);
}

// Record keys with the position of each record.
std::map<std::string, int32_t> positions_by_key(const read_record_map& records) {
    std::map<std::string, int32_t> keys;
    for (const auto& entry : records) keys[entry.first] = entry.second.position;
    return keys;
}

}  // namespace

TEST(block_reads, retains_by_distance_mapping_and_mate) {
    // First site 100, max_distance 10: d = |100 - Position|.
    const struct {
        const char* name;
        int flag;
        int32_t position;
        std::map<std::string, int32_t> keys;
    } cases[] = {
        {"first mate closer than the limit", first_mate, 91, {{"r", 91}}},
        {"second mate closer than the limit", second_mate, 109, {{"r", 109}}},
        {"unpaired read closer than the limit", 0, 95, {{"r", 95}}},
        {"first mate exactly at the limit", first_mate, 90, {}},
        {"unpaired read exactly at the limit", 0, 110, {}},
        {"second mate exactly at the limit", second_mate, 90, {{"r_2", 90}}},
        {"second mate beyond the limit", second_mate, 89, {}},
        {"unmapped second mate within the limit", second_mate | unmapped, 95, {{"r_2", 95}}},
        {"unmapped second mate exactly at the limit", second_mate | unmapped, 110, {{"r_2", 110}}},
        {"unmapped first mate", first_mate | unmapped, 95, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(positions_by_key(retain_alignments({alignment("r", c.flag, c.position, "ACGT")},
                                                     100, 10)),
                  c.keys)
            << c.name;
}

TEST(block_reads, a_record_holds_the_alignment_as_the_reader_gave_it) {
    const read_record_map records =
        retain_alignments({alignment("r", second_mate | unmapped, 95, "AC-GT")}, 100, 10);
    ASSERT_EQ(records.count("r_2"), 1u);
    const blockphase::paired_reads& record = records.at("r_2");
    EXPECT_EQ(record.position, 95);
    EXPECT_EQ(record.aligned_bases, "AC-GT");
}

TEST(block_reads, mates_share_a_record_unless_the_second_is_kept_apart) {
    // Both within the limit: the later alignment replaces the earlier one.
    EXPECT_EQ(positions_by_key(retain_alignments({alignment("p", first_mate, 92, "AAAA"),
                                                  alignment("p", second_mate, 96, "CCCC")},
                                                 100, 10)),
              (std::map<std::string, int32_t>{{"p", 96}}));
    // The second mate exactly at the limit stands apart from its first mate.
    EXPECT_EQ(positions_by_key(retain_alignments({alignment("p", second_mate, 90, "AAAA"),
                                                  alignment("p", first_mate, 96, "CCCC")},
                                                 100, 10)),
              (std::map<std::string, int32_t>{{"p", 96}, {"p_2", 90}}));
}

TEST(block_reads, an_insertion_anywhere_drops_the_alignment) {
    EXPECT_TRUE(retain_alignments({alignment("r", first_mate, 95, std::string(50, 'A'),
                                             {{'M', 40}, {'I', 2}, {'M', 8}})},
                                  100, 10)
                    .empty());
    // Clips, deletions and skips are no insertion.
    EXPECT_EQ(retain_alignments({alignment("r", first_mate, 95, std::string(50, 'A'),
                                           {{'S', 2}, {'M', 20}, {'D', 1}, {'N', 3}, {'M', 24},
                                            {'H', 5}})},
                                100, 10)
                  .size(),
              1u);
}

TEST(block_reads, nothing_retained_gives_the_placeholder_before_any_tally) {
    // Sample 0, four sites: without a retained alignment the block keeps its
    // sites; a retained one that shows nothing countable shortens it to two.
    std::vector<int32_t> positions{100, 105, 110, 115};
    EXPECT_EQ(tally_alignments({alignment("r", first_mate, 90, "AAAA")}, positions, 10, 0),
              placeholder_tally());
    EXPECT_EQ(positions, (std::vector<int32_t>{100, 105, 110, 115}));
    EXPECT_EQ(tally_alignments({alignment("r", second_mate, 90, "AAAA")}, positions, 10, 0),
              placeholder_tally());
    EXPECT_EQ(positions, (std::vector<int32_t>{100, 105}));
}

TEST(block_reads, an_unknown_chromosome_or_a_site_below_1_queries_no_reader) {
    scratch_dir dir;
    std::string sam = sam_header({"chr1"});
    for (int k = 0; k < 3; ++k)
        sam += sam_record("r" + std::to_string(k), 0, "chr1", 95, "20M", std::string(20, 'G'));
    make_bam(dir.file("s.bam"), sam);
    // The run's one real query is the block at site 100 of chr1.
    auto stream = open_path_stream(dir.file("s.bam"), {{0, 0, 100}}, false);
    std::vector<int32_t> positions{100, 105, 110};
    EXPECT_EQ(blockphase::collect_haplotype(*stream, -1, positions, 20, 0), placeholder_tally());
    std::vector<int32_t> below_1{0, 105, 110};
    EXPECT_EQ(blockphase::collect_haplotype(*stream, 0, below_1, 20, 0), placeholder_tally());
    EXPECT_EQ(below_1, (std::vector<int32_t>{0, 105, 110}));
    // The stream still stands at the start of the file.
    EXPECT_EQ(blockphase::collect_haplotype(*stream, 0, positions, 20, 0), (tally{{"GGG", 3}}));
}

// Names that differ only in their last characters, as a run's names often
// do, must spread over a table's slots by the hash's low bits: they once
// fell in one run of slots, and each alignment compared some 26 names.
TEST(block_reads, key_hashes_spread_names_that_differ_at_their_ends) {
    for (const std::string stem : {"t50000_", "SRR1234567.", "A00123:8:H5:1:1101:12345:"}) {
        for (const std::string suffix : {"", "_2"}) {
            std::set<size_t> slots;
            for (int k = 0; k < 200; ++k) {
                const std::string name = stem + std::to_string(k) + suffix;
                slots.insert(static_cast<size_t>(blockphase::key_hash(name.data(), name.size())) & 511);
            }
            // 200 keys thrown at random into 512 slots fill about 164.
            EXPECT_GT(slots.size(), 140u) << stem << suffix;
        }
    }
}
