/*
 * Checks how record_alignments sorts the alignments at a pair of sites into three results: the
 * chromosome's lasting records, the pileup text per site, and the first mates returned for that
 * pair alone. The `collected` fixture keeps the first two across calls, so repeated calls act like
 * successive pairs, and replaces the third each time. Positions are 0-based and sites 1-based, so
 * a site's base is at index site - 1 - position: for a read at 89, site 100 is index 10 and site
 * 120 is index 30. Bases not set by a test are 'A'.
 */
#include <gtest/gtest.h>

#include "test_builders.h"

#include "read_collection.h"
#include "whole_chromosome_collection.h"

using namespace phasing;
using namespace linkphase;

namespace {

// SAM flag bits: 0x1 is paired, 0x40 first in the pair, 0x80 second.
constexpr int first_mate_flag = 0x1 | 0x40;
constexpr int second_mate_flag = 0x1 | 0x80;

// An alignment at 0-based `position` with `bases` as its aligned bases and a
// plain match CIGAR unless one is given, on reference 0.
std::shared_ptr<const aligned_read> alignment(const std::string& name, int flag,
                                              int32_t position, const std::string& bases,
                                              std::vector<cigar_op> cigar = {}) {
    return make_alignment(name, flag, position, bases, std::move(cigar), 0);
}

// Only reference 0 has a name, which lets other numbers test the lookup of a missing one.
const ref_name_map names{{0, "chr1"}};

// One call at the pair 100/120 with distance limit 100, sample 0.
struct collected {
    chromosome_reads store;
    site_pileup_map pileups;
    sample_reads first_mates;
    void add(const aligned_reads& alignments, int32_t first = 100,
             int32_t second = 120, int32_t max_distance = 100) {
        // The assignment drops the first mates of the previous call, while `store` and `pileups`
        // are passed in and keep growing.
        first_mates = record_alignments(alignments, 0, first, second, max_distance, store,
                                        pileups, names);
    }
    // The chromosome's records as the maps they stand for.
    sample_reads reads() const { return paired_reads_of(store); }
};

}  // namespace

TEST(record_alignments, insertion_anywhere_drops_the_alignment) {
    collected c;
    // The insertion comes after 40 matched bases, beyond both sites (indices 10 and 30), so the
    // read is dropped for having one at all, not for a shifted base.
    c.add({alignment("r", first_mate_flag, 89, bases(50),
                     {{'M', 40}, {'I', 2}, {'M', 8}})});
    EXPECT_TRUE(c.first_mates.empty());
    EXPECT_TRUE(c.reads().empty());
    EXPECT_TRUE(c.pileups.empty());
    // Deletions, skips and clips are no insertion.
    c.add({alignment("r", first_mate_flag, 89, bases(50),
                     {{'S', 2}, {'M', 20}, {'D', 1}, {'N', 3}, {'M', 24}, {'H', 5}})});
    EXPECT_EQ(c.first_mates.size(), 1u);
}

TEST(record_alignments, start_must_lie_closer_than_max_distance) {
    // |100 - Position| < 100: 1 and 199 are in, 0 and 200 are out.
    const struct {
        int32_t position;
        bool kept;
    } cases[] = {{0, false}, {1, true}, {99, true}, {100, true}, {199, true}, {200, false}};
    for (const auto& k : cases) {
        collected c;
        // With 300 bases the read at 0 covers both sites and is still dropped, while the one at
        // 199 covers neither and is kept: the start decides, not the coverage.
        c.add({alignment("r", first_mate_flag, k.position, bases(300))});
        EXPECT_EQ(c.first_mates.size(), k.kept ? 1u : 0u) << k.position;
        EXPECT_EQ(c.reads().size(), k.kept ? 1u : 0u) << k.position;
    }
}

TEST(record_alignments, max_distance_zero_or_less_keeps_nothing) {
    for (int32_t limit : {0, -5}) {
        collected c;
        // The read starts at distance 0 from the first site, the closest possible, and 0 < 0 is
        // still false.
        c.add({alignment("r", first_mate_flag, 100, bases(50))}, 100, 120, limit);
        EXPECT_TRUE(c.first_mates.empty());
        EXPECT_TRUE(c.pileups.empty());
    }
}

TEST(record_alignments, mate_roles) {
    collected c;
    c.add({
        alignment("first", first_mate_flag, 89, bases(50, {{10, 'C'}})),
        alignment("second", second_mate_flag, 89, bases(50, {{10, 'G'}})),
        alignment("both", 0x1 | 0x40 | 0x80, 89, bases(50, {{10, 'T'}})),
        alignment("neither", 0x0, 89, bases(50, {{10, 'C'}})),
        alignment("paired_neither", 0x1, 89, bases(50, {{10, 'C'}})),
    });
    EXPECT_EQ(c.first_mates.size(), 2u);
    EXPECT_EQ(c.first_mates.count("first"), 1u);
    // An alignment with both mate bits counts as a first mate, so its base is expected in
    // `site_bases`.
    EXPECT_EQ(c.first_mates.count("both"), 1u);
    EXPECT_EQ(c.reads().size(), 3u);
    EXPECT_EQ(c.reads()["first"].site_bases, (std::map<std::string, std::string>{{"100", "C"}}));
    EXPECT_TRUE(c.reads()["first"].mate_site_bases.empty());
    EXPECT_EQ(c.reads()["second"].mate_site_bases, (std::map<std::string, std::string>{{"100", "G"}}));
    EXPECT_TRUE(c.reads()["second"].site_bases.empty());
    EXPECT_EQ(c.reads()["both"].site_bases, (std::map<std::string, std::string>{{"100", "T"}}));
    // The two alignments with neither mate bit add nothing here either; otherwise 100 would hold
    // two more C's. The letters stand in the order of the alignments.
    EXPECT_EQ(c.pileups, (site_pileup_map{{"chr1:100", "CGT"}, {"chr1:120", "AAA"}}));
}

TEST(record_alignments, first_and_second_mate_fill_their_own_fields) {
    collected c;
    // The second mate comes first and starts the record.
    c.add({alignment("r", second_mate_flag, 95, bases(40, {{4, 'G'}}))});
    // The first mate's fields still have their defaults at this point; only the second mate's
    // position and base have been filled.
    const paired_reads started = c.reads()["r"];
    EXPECT_EQ(started.ref_id, 0);
    EXPECT_EQ(started.position, 0);
    EXPECT_EQ(started.aligned_bases, "");
    EXPECT_EQ(started.mate_position, 95);
    EXPECT_EQ(started.spare_text, "");

    const auto first = make_alignment("r", first_mate_flag, 89, bases(50, {{10, 'C'}}), {}, 3);
    // Called directly because add() always passes reference 0. The shared store lets this call
    // complete the record that the second mate started.
    const sample_reads first_mates = record_alignments({first}, 3, 100, 120, 100, c.store,
                                                       c.pileups, names);
    const paired_reads both = c.reads()["r"];
    EXPECT_EQ(both.ref_id, 3);
    EXPECT_EQ(both.position, 89);
    EXPECT_EQ(both.mate_position, 95);
    // No later step reads a chromosome record's aligned bases, so it keeps none.
    EXPECT_EQ(both.aligned_bases, "");
    EXPECT_EQ(both.mate_aligned_bases, "");
    EXPECT_EQ(both.site_bases, (std::map<std::string, std::string>{{"100", "C"}}));
    EXPECT_EQ(both.mate_site_bases, (std::map<std::string, std::string>{{"100", "G"}}));

    ASSERT_EQ(first_mates.size(), 1u);
    const paired_reads& retained = first_mates.at("r");
    EXPECT_EQ(retained.ref_id, 3);
    EXPECT_EQ(retained.position, 89);
    EXPECT_EQ(retained.aligned_bases, bases(50, {{10, 'C'}}));
    // This is the default, not the 95 already known to the store: the retained first mate does not
    // take over what the chromosome's record holds.
    EXPECT_EQ(retained.mate_position, 2);
    EXPECT_TRUE(retained.site_bases.empty());
}

TEST(record_alignments, both_mates_at_the_first_site) {
    // Only the first mate is retained for the pair's tally; the second is recorded.
    collected c;
    // The second mate starts at 95, so its indices 4 and 24 are the same sites as the first mate's
    // 10 and 30.
    c.add({alignment("r", first_mate_flag, 89, bases(50, {{10, 'C'}, {30, 'G'}})),
           alignment("r", second_mate_flag, 95, bases(50, {{4, 'T'}, {24, 'A'}}))});
    ASSERT_EQ(c.first_mates.size(), 1u);
    EXPECT_EQ(c.first_mates.at("r").position, 89);
    const paired_reads record = c.reads()["r"];
    EXPECT_EQ(record.position, 89);
    EXPECT_EQ(record.mate_position, 95);
    // The base at 120 goes into the pileup but not into the record, which takes a base for the
    // pair's first site alone.
    EXPECT_EQ(record.site_bases, (std::map<std::string, std::string>{{"100", "C"}}));
    EXPECT_EQ(record.mate_site_bases, (std::map<std::string, std::string>{{"100", "T"}}));
    EXPECT_EQ(c.pileups, (site_pileup_map{{"chr1:100", "CT"}, {"chr1:120", "GA"}}));
}

TEST(record_alignments, default_record) {
    const paired_reads read;
    EXPECT_EQ(read.ref_id, 0);
    EXPECT_EQ(read.position, 0);
    // This is the one number that does not start at 0; other tests rely on it to see that no
    // second mate was entered.
    EXPECT_EQ(read.mate_position, 2);
    EXPECT_TRUE(read.spare_text.empty() && read.aligned_bases.empty() &&
                read.mate_aligned_bases.empty() && read.site_bases.empty() &&
                read.mate_site_bases.empty());
}

TEST(record_alignments, pileups_hold_only_upper_case_bases_site_bases_hold_any) {
    collected c;
    c.add({
        alignment("a", first_mate_flag, 89, bases(50, {{10, 'a'}, {30, 'C'}})),
        alignment("b", first_mate_flag, 89, bases(50, {{10, 'N'}, {30, '-'}})),
        alignment("c", second_mate_flag, 89, bases(50, {{10, '-'}, {30, 'g'}})),
        alignment("d", second_mate_flag, 89, bases(50, {{10, 'T'}, {30, 'G'}})),
    });
    EXPECT_EQ(c.reads()["a"].site_bases.at("100"), "a");
    EXPECT_EQ(c.reads()["b"].site_bases.at("100"), "N");
    EXPECT_EQ(c.reads()["c"].mate_site_bases.at("100"), "-");
    // Pileups take A, C, G and T alone: 'a', 'N' and '-' are left out at 100, '-' and 'g' at 120.
    EXPECT_EQ(c.pileups, (site_pileup_map{{"chr1:100", "T"}, {"chr1:120", "CG"}}));
}

TEST(record_alignments, first_mate_ending_before_the_second_site) {
    collected c;
    // The 20 bases end at site 109, so index 30 for site 120 is past the text. The pileup then
    // gets no key for 120, not an empty string.
    c.add({alignment("r", first_mate_flag, 89, bases(20, {{10, 'G'}}))});
    EXPECT_EQ(c.reads()["r"].site_bases, (std::map<std::string, std::string>{{"100", "G"}}));
    EXPECT_EQ(c.pileups, (site_pileup_map{{"chr1:100", "G"}}));
    EXPECT_EQ(c.first_mates.size(), 1u);
}

TEST(record_alignments, no_base_at_the_first_site_writes_no_entry) {
    collected c;
    // Starts after the first site: no base at 100, but one at 120.
    c.add({alignment("r", first_mate_flag, 105, bases(30, {{14, 'C'}})),
           alignment("m", second_mate_flag, 105, bases(30, {{14, 'G'}}))});
    EXPECT_TRUE(c.reads()["r"].site_bases.empty());
    EXPECT_TRUE(c.reads()["m"].mate_site_bases.empty());
    EXPECT_EQ(c.reads()["r"].position, 105);
    EXPECT_EQ(c.pileups, (site_pileup_map{{"chr1:120", "CG"}}));

    // An earlier entry under the same site stays.
    collected again;
    again.add({alignment("r", first_mate_flag, 89, bases(50, {{10, 'T'}}))});
    again.add({alignment("r", first_mate_flag, 105, bases(30))});
    EXPECT_EQ(again.reads()["r"].site_bases, (std::map<std::string, std::string>{{"100", "T"}}));
    // The position follows the latest alignment even when that one brings no base, so it need not
    // belong to the alignment that gave the stored base.
    EXPECT_EQ(again.reads()["r"].position, 105);
}

TEST(record_alignments, records_grow_over_the_pairs_of_a_chromosome) {
    collected c;
    c.add({alignment("r", first_mate_flag, 89, bases(50, {{10, 'C'}, {30, 'G'}}))}, 100, 120);
    c.add({alignment("r", first_mate_flag, 89, bases(50, {{10, 'C'}, {30, 'G'}}))}, 120, 130);
    // Site 130 has no entry because it has been a second site only; a later pair starting there
    // would add it.
    EXPECT_EQ(c.reads()["r"].site_bases,
              (std::map<std::string, std::string>{{"100", "C"}, {"120", "G"}}));
    // 120 was the second site of the first pair and the first of the next.
    EXPECT_EQ(c.pileups, (site_pileup_map{{"chr1:100", "C"}, {"chr1:120", "GG"}, {"chr1:130", "A"}}));
}

TEST(record_alignments, later_alignment_of_the_same_name_and_role_overwrites) {
    collected c;
    c.add({alignment("r", first_mate_flag, 89, bases(50, {{10, 'C'}})),
           alignment("r", first_mate_flag, 95, bases(50, {{4, 'G'}}))});
    EXPECT_EQ(c.first_mates.size(), 1u);
    EXPECT_EQ(c.first_mates.at("r").position, 95);
    EXPECT_EQ(c.reads()["r"].site_bases.at("100"), "G");
    // Records and first mates are keyed by name and keep the latest alignment, but the pileup has
    // already taken both bases and gives none back.
    EXPECT_EQ(c.pileups.at("chr1:100"), "CG");
}

TEST(record_alignments, site_keys_use_the_reference_name) {
    chromosome_reads reads;
    site_pileup_map pileups;
    const aligned_reads one{alignment("r", first_mate_flag, 89, bases(50))};
    record_alignments(one, 4, 100, 120, 100, reads, pileups, names);
    // The alignment itself is on reference 0, which has a name, so the bare ":100" shows that the
    // name is looked up by the number passed in, here 4, and that a missing number gives an empty
    // name.
    EXPECT_EQ(pileups, (site_pileup_map{{":100", "A"}, {":120", "A"}}));
    EXPECT_EQ(read_count(reads), 1u);
    const ref_name_map colons{{4, "HLA-A*01:01"}};
    // Pileups add up over calls, so the keys without a name would otherwise still be there in the
    // next check.
    pileups.clear();
    record_alignments(one, 4, 100, 120, 100, reads, pileups, colons);
    // A reference name may contain colons itself, so the site in such a key is what follows the
    // last colon, not the first.
    EXPECT_EQ(pileups, (site_pileup_map{{"HLA-A*01:01:100", "A"}, {"HLA-A*01:01:120", "A"}}));
}

TEST(base_at_site, index_outside_the_text_is_no_base) {
    EXPECT_EQ(base_at_site("ACGT", 99, 100), 'A');
    EXPECT_EQ(base_at_site("ACGT", 99, 103), 'T');
    // Index 4 is one past the end of the four bases; the next check gives index -1, and the last
    // gives index 0 of an empty text.
    EXPECT_EQ(base_at_site("ACGT", 99, 104), '\0');
    EXPECT_EQ(base_at_site("ACGT", 100, 100), '\0');
    EXPECT_EQ(base_at_site("", 0, 1), '\0');
}
