// blockphase's counting over coded tallies and its keyed read table, against
// plain text tallies built the obvious way.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

#include "characters.h"
#include "test_builders.h"

#include "block_keys.h"
#include "block_phase.h"
#include "block_reads.h"
#include "haplotype_store.h"

using namespace phasing;
using namespace blockphase;

namespace {

// The block tally as the counting rules read, straight from the texts:
// records kept by key (Name, or Name + "_2"), the last one winning.
tally reference_tally(const aligned_reads& alignments, std::vector<int32_t>& positions,
                      int32_t max_distance, int32_t sample) {
    // `positions` must not be empty, and it is changed in place: after the call it holds the sites
    // that the returned tally was counted over.
    const read_record_map records = retain_alignments(alignments, positions.front(), max_distance);
    if (records.empty()) return placeholder_tally();
    // A pass that counts something ends the loop. Otherwise two sites or fewer give the
    // placeholder for any sample, a sample other than 0 returns its empty tally, and sample 0
    // drops its last site and counts again. With sites 100, 101, 102 and reads that end at 101,
    // the first pass of sample 0 finds no full text, 102 is dropped, and the second pass counts
    // texts of two letters.
    for (;;) {
        tally counts;
        for (const auto& entry : records) {
            const paired_reads& read = entry.second;
            const int64_t first = int64_t{positions.front()} - read.position - 1;
            const int64_t last = int64_t{positions.back()} - read.position - 1;
            if (first >= max_distance || last >= max_distance) continue;
            std::string text;
            for (const int32_t site : positions) {
                // A read at position 99 has its first base at site 100: 100 - 99 - 1 = 0. The
                // 64-bit type keeps the difference from overflowing.
                const int64_t index = int64_t{site} - read.position - 1;
                const char c = index < 0 || index >= static_cast<int64_t>(read.aligned_bases.size())
                                   ? '\0'
                                   : read.aligned_bases[static_cast<size_t>(index)];
                // A site outside the read gives '\0' and stops the text here like any other
                // character that is no base. The text is then too short, and the read is not
                // counted.
                if (c != 'A' && c != 'C' && c != 'G' && c != 'T') break;
                text += c;
            }
            if (text.size() == positions.size()) ++counts[text];
        }
        if (!counts.empty()) return counts;
        if (positions.size() <= 2) return placeholder_tally();
        if (sample != 0) return counts;
        positions.pop_back();
    }
}

bool same_counts(const read_counts& a, const read_counts& b) {
    return a.taken == b.taken && a.insertion == b.insertion && a.not_reaching == b.not_reaching &&
           a.same_name == b.same_name && a.counted == b.counted && a.low_mapq == b.low_mapq &&
           a.excluded_flags == b.excluded_flags;
}

// A store holding one block, from its tally by text.
haplotype_store store_of(const tally& counts) {
    haplotype_store store;
    if (counts == placeholder_tally()) {
        store.add_placeholder();
        return store;
    }
    // An empty tally has no text to take the length from. By the counting rules it arises just for
    // more than two sites, and 3 is the least such number.
    const size_t letters = counts.empty() ? 3 : counts.begin()->first.size();
    if (letters > code_letters) {
        store.add_text(counts);
        return store;
    }
    store.add_coded(static_cast<uint32_t>(letters));
    for (const auto& entry : counts) {
        uint64_t code = 0;
        // Two bits per letter with the first letter highest, so 32 letters fill the 64 bits.
        // Longer texts have to take the branch above.
        for (const char c : entry.first) code = code << 2 | static_cast<uint64_t>(phasing::base_code(c));
        store.add_haplotype(code, entry.second);
    }
    return store;
}

}  // namespace

TEST(block_counting, coded_tallies_and_keyed_reads_agree_with_text_tallies) {
    // The fixed seed repeats the same cases from run to run, so the round number in a failure
    // leads back to its case.
    std::mt19937 random(20261231);
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    // Names that collide as keys: "p" second mate apart is "p_2". The last two
    // differ only where the table's hash does not look (bytes 8 to 15 of 40).
    const std::vector<std::string> names{"p", "p_2", "q", "read/1", "a_long_read_name_0001",
                                         "a_long_read_name_0002", std::string(40, 'x'),
                                         std::string(10, 'x') + "y" + std::string(29, 'x')};
    const int flags[] = {0x41, 0x81, 0x0, 0x85, 0x45, 0x1};
    // Anything a round leaves behind in scratch or store would disturb a later one and show as a
    // difference. The store is emptied after every hundredth round, so blocks are added both to a
    // filled store and to a cleared one.
    block_scratch scratch;  // reused from case to case, as a run does
    haplotype_store store;
    for (int round = 0; round < 3000; ++round) {
        const int sites = pick(1, 3) == 1 ? pick(30, 36) : pick(1, 6);  // across the code's 32 letters
        const int32_t max_distance = pick(1, 3) == 1 ? 10 : 60;
        std::vector<int32_t> positions;
        // The step is drawn anew for each site, so positions can repeat or fall back: k = 3 with
        // step 2 gives 106, k = 4 with step 1 gives 104. Both ways of counting must agree on such
        // lists too.
        for (int k = 0; k < sites; ++k) positions.push_back(100 + k * pick(1, 2));
        const int letters = pick(1, 4);  // how many of A C G T the reads use
        aligned_reads alignments;
        for (int r = pick(0, 40); r > 0; --r) {
            std::string bases;
            for (int k = pick(0, 120); k > 0; --k)
                bases += pick(1, 60) == 1 ? "N-*a"[pick(0, 3)] : "ACGT"[pick(0, letters - 1)];
            std::vector<cigar_op> cigar;
            if (pick(1, 30) == 1) cigar = {{'M', 5}, {'I', 1}};
            // Read positions run from 105, behind the first site, down to 98 - max_distance. For a
            // limit of 60 the lowest is 38, which puts site 100 at index 61, past the limit, so
            // reads on both sides of it occur.
            alignments.push_back(make_alignment(
                pick(1, 3) == 1 ? names[static_cast<size_t>(pick(0, 7))] : "n" + std::to_string(r),
                flags[pick(0, 5)], 100 - pick(-5, max_distance + 2), bases, cigar));
        }
        const int32_t sample = pick(0, 1);
        // Counting can shorten the list, so the reference works on its own copy and the two
        // shortened lists are compared afterwards.
        std::vector<int32_t> expected_positions = positions;
        read_accounting expected_accounting;
        const int64_t counted_before = 0;
        const tally expected = reference_tally(alignments, expected_positions, max_distance, sample);
        // The reference's accounting: the map keeps the records, the tally settles them.
        retain_alignments(alignments, positions.front(), max_distance, &expected_accounting);
        settle_counted(&expected_accounting, counted_before, tally_reads(expected));
        read_accounting accounting;
        const size_t b = store.blocks.size();
        tally_alignments(alignments, positions, max_distance, sample, &accounting, scratch, store);
        ASSERT_EQ(tally_of(store, b), expected) << "round " << round;
        ASSERT_EQ(positions, expected_positions) << "round " << round;
        ASSERT_TRUE(same_counts(accounting.counts, expected_accounting.counts)) << "round " << round;
        EXPECT_EQ(reads_of(store, b), tally_reads(expected));
        const stored_block& block = store.blocks[b];
        if (block.form == stored_block::kind::coded) {  // ascending, as the phase test looks them up
            for (uint32_t h = block.first + 1; h < block.first + block.size; ++h) {
                ASSERT_LT(store.codes[h - 1], store.codes[h]) << "round " << round;
            }
        }
        if (round % 100 == 99) store.clear();
    }
}

TEST(block_counting, more_haplotypes_than_kept_apart_are_counted_and_ordered) {
    // Twenty texts over three sites, each twice or once, in a shuffled order.
    aligned_reads alignments;
    tally expected;
    std::mt19937 random(7);
    std::vector<std::string> texts;
    for (int k = 0; k < 20; ++k) {
        // The twenty texts are distinct: k and k + 16 share their first two letters, but k % 3
        // then differs. Odd k are entered twice, which makes 30 reads.
        const std::string text{"ACGT"[k % 4], "ACGT"[(k / 4) % 4], "ACGT"[k % 3]};
        for (int copies = 0; copies < 1 + k % 2; ++copies) texts.push_back(text);
    }
    std::shuffle(texts.begin(), texts.end(), random);
    for (size_t r = 0; r < texts.size(); ++r) {
        alignments.push_back(make_alignment("r" + std::to_string(r), 0x41, 99, texts[r]));
        ++expected[texts[r]];
    }
    std::vector<int32_t> positions{100, 101, 102};
    EXPECT_EQ(tally_alignments(alignments, positions, 10, 1), expected);
}

TEST(block_counting, the_coded_stage_judges_as_the_stage_by_text) {
    std::mt19937 random(99);
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    // Both stages are kept over all rounds, so the counters compared below are running totals, and
    // the first round that differs ends the test.
    keyed_stage by_text;
    keyed_stage coded;
    for (int round = 0; round < 20000; ++round) {
        const size_t samples = static_cast<size_t>(pick(1, 4));
        const int letters = pick(1, 3) == 1 ? pick(33, 34) : pick(1, 4);
        const std::string key = "c:" + std::to_string(round);
        std::vector<tally> tallies(samples);
        for (auto& counts : tallies) {
            const int shape = pick(1, 12);
            if (shape == 1) {
                counts = placeholder_tally();
                continue;
            }
            if (shape == 2) continue;  // an empty tally
            // Few haplotypes near one another, so that some blocks are accepted.
            std::string base(static_cast<size_t>(letters), 'A');
            for (int h = pick(1, 3); h > 0; --h) {
                std::string text = base;
                for (int changes = pick(0, 2); changes > 0; --changes)
                    text[static_cast<size_t>(pick(0, letters - 1))] = "ACGT"[pick(0, 3)];
                // Low counts give the depth filter something to refuse. Counts of 2 and 9 in one
                // tally have a ratio of about 0.22, which is too uneven for the balance filter.
                counts[text] = pick(1, 3) == 1 ? pick(0, 3) : pick(2, 9);
            }
        }
        std::vector<tally> for_text = tallies;
        block_stage_of_key(key, for_text, by_text);
        std::vector<haplotype_store> stores;
        for (const auto& counts : tallies) stores.push_back(store_of(counts));
        // The pointers are taken after `stores` is complete, because a growing vector moves its
        // elements and would leave earlier pointers dangling.
        std::vector<const haplotype_store*> pointers;
        for (const auto& store : stores) pointers.push_back(&store);
        std::vector<tally> room;
        block_stage_of_stored(key, pointers, 0, room, coded);
        const stage_counts& a = by_text.record.counts;
        const stage_counts& b = coded.record.counts;
        ASSERT_EQ(std::make_tuple(a.formed, a.with_reads, a.depth_rejected, a.balance_rejected,
                                  a.phase_rejected, a.accepted),
                  std::make_tuple(b.formed, b.with_reads, b.depth_rejected, b.balance_rejected,
                                  b.phase_rejected, b.accepted))
            << "round " << round;
    }
    ASSERT_EQ(by_text.accepted.size(), coded.accepted.size());
    // Two stages that refuse everything would agree as well. These bounds make sure that the
    // random tallies reached acceptance and the later refusals.
    EXPECT_GT(coded.accepted.size(), 100u);
    EXPECT_GT(coded.record.counts.phase_rejected, 100);
    EXPECT_GT(coded.record.counts.balance_rejected, 100);
    for (size_t k = 0; k < coded.accepted.size(); ++k) {
        EXPECT_EQ(coded.accepted[k].key, by_text.accepted[k].key);
        EXPECT_EQ(coded.accepted[k].line, by_text.accepted[k].line);
        EXPECT_EQ(coded.accepted[k].listing, by_text.accepted[k].listing);
    }
}

TEST(block_keys, every_earlier_block_of_a_key_that_comes_again_is_superseded) {
    const auto blocks_of = [](const std::vector<std::string>& keys) {
        std::vector<collected_block> blocks(keys.size());
        for (size_t b = 0; b < keys.size(); ++b) blocks[b].key = keys[b];
        return blocks;
    };
    EXPECT_EQ(superseded_blocks(blocks_of({})), std::vector<bool>{});
    // The outer parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(superseded_blocks(blocks_of({"c:1:2", "c:2:3", "d:1:2"})),
              (std::vector<bool>{false, false, false}));
    EXPECT_EQ(superseded_blocks(blocks_of({"c:1:2", "c:2:3", "c:1:2", "c:2:3", "c:1:2"})),
              (std::vector<bool>{true, true, true, false, false}));
    // Many blocks of one key among others.
    std::vector<std::string> keys;
    std::vector<bool> expected;
    for (int k = 0; k < 3000; ++k) {
        keys.push_back(k % 3 == 0 ? "same" : "k" + std::to_string(k));
        // The key "same" stands at 0, 3 and so on up to 2997, a thousand blocks, of which the last
        // alone is kept.
        expected.push_back(k % 3 == 0 && k < 2997);
    }
    EXPECT_EQ(superseded_blocks(blocks_of(keys)), expected);
}
