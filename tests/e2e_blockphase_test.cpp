// blockphase end to end on BAM files made from SAM text: full standard
// output, standard error, exit status and .gen content.
#include <gtest/gtest.h>

#include "program_run.h"
#include "sam_text.h"
#include "share_guess_fixture.h"

namespace {

constexpr int unpaired = 0;
constexpr int first_mate = 0x1 | 0x2 | 0x40;
constexpr int second_mate = 0x1 | 0x2 | 0x80;
constexpr int unmapped_second_mate = 0x1 | 0x4 | 0x80;

// `length` matched bases from 1-based `start`: 'A', except that the read
// shows haplotype[j] at sites[j].
std::string bases(int start, int length, const std::vector<int>& sites, const std::string& haplotype) {
    std::string text(static_cast<size_t>(length), 'A');
    for (size_t j = 0; j < sites.size(); ++j) {
        const int index = sites[j] - start;
        if (index >= 0 && index < length) text[static_cast<size_t>(index)] = haplotype[j];
    }
    return text;
}

// `count` reads named prefix0, prefix1, ..., read k starting at start + k % 3.
std::string reads(const std::string& prefix, int count, int flag, const std::string& chromosome,
                  int start, int length, const std::vector<int>& sites, const std::string& haplotype) {
    std::string records;
    for (int k = 0; k < count; ++k) {
        const int at = start + k % 3;
        records += sam_record(prefix + std::to_string(k), flag, chromosome, at,
                              std::to_string(length) + "M", bases(at, length, sites, haplotype));
    }
    return records;
}

struct blockphase_run {
    scratch_dir dir;
    std::string bam_list;
    program_result result;

    void samples(const std::vector<std::string>& chromosomes, const std::vector<std::string>& records) {
        bam_list.clear();
        for (size_t s = 0; s < records.size(); ++s) {
            const std::string path = dir.file("s" + std::to_string(s) + ".bam");
            make_bam(path, sam_header(chromosomes) + records[s]);
            bam_list += (s ? " " : "") + path;
        }
    }
    void run(const std::string& sites, const std::string& max_distance,
             const std::string& max_block_sites) {
        write_file(dir.file("sites"), sites);
        const size_t n = static_cast<size_t>(std::count(bam_list.begin(), bam_list.end(), ' ')) + 1;
        result = run_binary(BLOCKPHASE_BINARY, {dir.file("sites"), bam_list, std::to_string(n),
                                                max_distance, dir.file("out"), max_block_sites});
    }
    std::string gen() const { return read_file(dir.file("out.gen")); }
};

}  // namespace

TEST(blockphase_end_to_end, a_block_shortened_by_sample_0_is_tallied_short_by_the_later_samples) {
    // 1100 lies exactly 100 from 1000 and is passed over; 1300 closes the
    // block 1000, 1020, 1040.
    const std::string sites = "#CHROM\tPOS\nc1\t1000\nc1\t1020\nc1\t1040\nc1\t1100\nc1\t1300\nc1\t1310\n";
    const std::vector<int> at{1000, 1020, 1040};
    // Reads of 30 bases from 995 end before 1040; reads of 60 from 990 reach it.
    const auto short_reads = [&](int count, const std::string& haplotype) {
        return reads(haplotype, count, unpaired, "c1", 995, 30, at, haplotype);
    };
    const auto long_reads = [&](int count, const std::string& haplotype) {
        return reads(haplotype, count, unpaired, "c1", 990, 60, at, haplotype);
    };
    {
        // Sample 0 counts nothing over three sites, so the block loses 1040
        // for both samples; its key keeps all three positions.
        blockphase_run r;
        r.samples({"c1"}, {short_reads(5, "ACA") + short_reads(4, "GCA"),
                           long_reads(6, "ACG") + long_reads(5, "ATG")});
        r.run(sites, "100", "5");
        EXPECT_EQ(r.result.err, "");
        EXPECT_EQ(r.result.status, 0);
        EXPECT_EQ(r.result.out, "c1:1000:1020:1040\tAC {5} GC {4} \tAC {6} AT {5} \t\n");
        EXPECT_EQ(r.gen(), "c1:1000:1020:1040\tGC\tAT\n");
    }
    {
        // A later sample never shortens: over three sites it counts nothing,
        // and its empty tally fails the phase test; none of its reads was
        // counted, and a warning says so.
        blockphase_run r;
        r.samples({"c1"}, {long_reads(5, "ACG") + long_reads(4, "GCG"),
                           short_reads(6, "ACA") + short_reads(5, "ATA")});
        r.run(sites, "100", "5");
        EXPECT_EQ(r.result.err, "Warning: no read of input BAM file " + r.dir.file("s1.bam") +
                                    " was counted; no read reaches the sites.\n");
        EXPECT_EQ(r.result.status, 0);
        EXPECT_EQ(r.result.out, "");
        EXPECT_EQ(r.gen(), "");
    }
}

TEST(blockphase_end_to_end, mates_share_a_record_unless_the_second_is_unmapped) {
    const std::string sites = "c1\t1000\nc1\t1020\nc1\t1300\nc1\t1310\n";
    const std::vector<int> at{1000, 1020};
    blockphase_run r;
    r.samples({"c1"},
              {// Both mates mapped and close: the later one (at 995) stands for the pair.
               reads("p", 4, first_mate, "c1", 990, 60, at, "AC") +
                   reads("p", 4, second_mate, "c1", 995, 60, at, "GC") +
                   reads("u", 4, unpaired, "c1", 992, 60, at, "AC"),
               // An unmapped second mate that the query returns is a record of
               // its own, "_2", beside its first mate.
               reads("p", 4, first_mate, "c1", 990, 60, at, "AC") +
                   reads("p", 4, unmapped_second_mate, "c1", 995, 60, at, "AT")});
    r.run(sites, "100", "5");
    EXPECT_EQ(r.result.err, "");
    EXPECT_EQ(r.result.status, 0);
    EXPECT_EQ(r.result.out, "c1:1000:1020\tAC {4} GC {4} \tAC {4} AT {4} \t\n");
    EXPECT_EQ(r.gen(), "c1:1000:1020\tGC\tAT\n");
}

TEST(blockphase_end_to_end, a_second_mate_exactly_max_distance_away_is_kept_and_a_first_mate_is_not) {
    // After the chromosome change at c0:110 the block takes the next two
    // sites whatever their order: c1:500:450. Reads that start exactly 100
    // before its first site then reach both sites within the limit.
    const std::string sites = "c0\t100\nc0\t110\nc1\t500\nc1\t450\nc1\t3000\nc1\t3010\n";
    const std::vector<int> at{500, 450};
    const std::string far_mates_of_close_reads = reads("n", 4, second_mate, "c1", 5000, 120, at, "AA");
    blockphase_run r;
    r.samples({"c0", "c1"},
              {reads("n", 4, first_mate, "c1", 411, 120, at, "AC") +
                   reads("g", 4, first_mate, "c1", 411, 120, at, "GC") +
                   reads("g", 4, second_mate, "c1", 5000, 120, at, "AA") + far_mates_of_close_reads,
               reads("n", 4, first_mate, "c1", 411, 120, at, "AC") + far_mates_of_close_reads +
                   // 0-based start 400: distance exactly 100.
                   sam_record("m0", second_mate, "c1", 401, "120M", bases(401, 120, at, "AT")) +
                   sam_record("m1", second_mate, "c1", 401, "120M", bases(401, 120, at, "AT")) +
                   sam_record("m2", second_mate, "c1", 401, "120M", bases(401, 120, at, "AT")) +
                   reads("m", 3, first_mate, "c1", 5000, 120, at, "AA") +
                   sam_record("f0", first_mate, "c1", 401, "120M", bases(401, 120, at, "TT")) +
                   sam_record("f1", first_mate, "c1", 401, "120M", bases(401, 120, at, "TT")) +
                   sam_record("f2", first_mate, "c1", 401, "120M", bases(401, 120, at, "TT")) +
                   reads("f", 3, second_mate, "c1", 5000, 120, at, "AA")});
    r.run(sites, "100", "5");
    EXPECT_EQ(r.result.err,
              "Warning: chromosome c1 goes back from position 500 to 450 at line 4; reads may be missed.\n");
    EXPECT_EQ(r.result.status, 0);
    EXPECT_EQ(r.result.out, "c1:500:450\tAC {4} GC {4} \tAC {4} AT {3} \t\n");
    EXPECT_EQ(r.gen(), "c1:500:450\tGC\tAT\n");
}

TEST(blockphase_end_to_end, blocks_take_the_reader_pools_in_turn) {
    // Six blocks with at most three sites: full blocks overlap, each on the
    // next pool, so the three blocks at 1000 each read the file from its
    // start. Pools 0 and 1 come back for blocks five and six; their readers
    // stopped at, and used up, the first read at or after 1000 and 1010,
    // which is the read starting at 1984, so those blocks count one read less.
    const std::string sites =
        "c1\t1000\nc1\t1010\nc1\t1020\nc1\t1030\nc1\t1040\n"
        "c1\t2000\nc1\t2010\nc1\t2020\nc1\t2030\nc1\t2040\nc1\t3000\nc1\t3010\n";
    const std::vector<int> near{1000, 1010, 1020, 1030};
    const std::vector<int> far{2000, 2010, 2020, 2030};
    const auto sample = [&](const std::string& other) {
        return reads("a", 5, unpaired, "c1", 985, 60, near, "AAAA") +
               reads("b", 4, unpaired, "c1", 985, 60, near, other) +
               sam_record("first", unpaired, "c1", 1984, "60M", std::string(60, 'A')) +
               reads("c", 5, unpaired, "c1", 1985, 60, far, "AAAA") +
               reads("d", 4, unpaired, "c1", 1985, 60, far, other);
    };
    blockphase_run r;
    r.samples({"c1"}, {sample("CCCC"), sample("CTTC")});
    r.run(sites, "100", "3");
    EXPECT_EQ(r.result.err, "");
    EXPECT_EQ(r.result.status, 0);
    EXPECT_EQ(r.result.out,
              "c1:1000:1010:1020\tAAA {5} CCC {4} \tAAA {5} CTT {4} \t\n"
              "c1:1010:1020:1030\tAAA {5} CCC {4} \tAAA {5} TTC {4} \t\n"
              "c1:1020:1030\tAA {5} CC {4} \tAA {5} TC {4} \t\n"
              "c1:2000:2010:2020\tAAA {6} CCC {4} \tAAA {6} CTT {4} \t\n"
              "c1:2010:2020:2030\tAAA {5} CCC {4} \tAAA {5} TTC {4} \t\n"
              "c1:2020:2030\tAA {5} CC {4} \tAA {5} TC {4} \t\n");
    EXPECT_EQ(r.gen(),
              "c1:1000:1010:1020\tCCC\tCTT\n"
              "c1:1010:1020:1030\tCCC\tTTC\n"
              "c1:1020:1030\tCC\tTC\n"
              "c1:2000:2010:2020\tCCC\tCTT\n"
              "c1:2010:2020:2030\tCCC\tTTC\n"
              "c1:2020:2030\tCC\tTC\n");
}

TEST(blockphase_end_to_end, a_block_collected_again_under_the_same_key_replaces_the_earlier_tallies) {
    // Each listing of 1000, 1020, 1500 gives the block c1:1000:1020 once more,
    // on the next pool. Pool 0's reader read the whole file for the first
    // block, so when pool 0 comes back with the fifth block it finds nothing.
    const std::vector<int> at{1000, 1020};
    const auto run_with = [&](int listings) {
        std::string sites;
        for (int k = 0; k < listings; ++k) sites += "c1\t1000\nc1\t1020\nc1\t1500\n";
        blockphase_run r;
        r.samples({"c1"}, {reads("a", 5, unpaired, "c1", 990, 60, at, "AC") +
                               reads("g", 4, unpaired, "c1", 990, 60, at, "GC"),
                           reads("a", 6, unpaired, "c1", 990, 60, at, "AC") +
                               reads("t", 5, unpaired, "c1", 990, 60, at, "AT")});
        r.run(sites + "c1\t1600\n", "100", "5");
        EXPECT_EQ(r.result.err,
                  "Warning: chromosome c1 goes back from position 1500 to 1000 at line 4; reads may be missed.\n")
            << listings;
        EXPECT_EQ(r.result.status, 0) << listings;
        return std::make_pair(r.result.out, r.gen());
    };
    EXPECT_EQ(run_with(4), std::make_pair(std::string("c1:1000:1020\tAC {5} GC {4} \tAC {6} AT {5} \t\n"),
                                          std::string("c1:1000:1020\tGC\tAT\n")));
    EXPECT_EQ(run_with(5), std::make_pair(std::string(), std::string()));
}

// On several threads the blocks are read in runs side by side, each run
// after the first from where the index places its first query, guessing
// where the four readers stand there. Here the guess is wrong where it
// matters: pool 0's query at 16200 is still open at that offset (no read
// before it starts past 16200), so the first read there ends it and is used
// up, and pool 0's next query at 16440 gets nothing; a run started from the
// guess would give it that read. The run is read again from where the run
// before found the readers, and the result is the one of one thread.
TEST(blockphase_end_to_end, a_run_started_from_a_wrong_guess_is_read_again) {
    scratch_dir dir;
    const std::string bam = dir.file("s.bam");
    make_gap_bam(bam, "c1", unpaired);
    write_file(dir.file("sites"), gap_sites("c1"));
    const auto run = [&](const char* threads) {
        return outputs_at_threads(BLOCKPHASE_BINARY, threads, dir,
                                  {dir.file("sites"), bam, "1", "50", dir.file("out"), "5"});
    };
    const auto one = run("1");
    EXPECT_NE(one[1].find("2 reads taken at 9 blocks"), std::string::npos) << one[1];
    EXPECT_EQ(run("4"), one);
}
