// What a record tells of its read's other alignments: the SA tag's list on
// the record's own reference, and an MC tag that clips the mate enough to be
// aligned elsewhere; kept through the compact copy of a record.
#include <gtest/gtest.h>

#include <htslib/sam.h>

#include <string>

#include "reads/record_fields.h"

namespace {

using namespace phasing;

TEST(other_alignments, sa_lists_are_read_on_the_records_reference) {
    const struct {
        const char* text;
        int32_t last;
    } cases[] = {
        {"chr1,5001,+,60M90S,60,0;", 5000},
        {"chr1,5001,+,60M90S,60,0;chr1,901,-,90M60S,60,1;chr1,70001,+,40M,0,0;", 70000},
        {"chr2,5001,+,60M90S,60,0;", -1},          // another reference
        {"chr10,5001,+,60M90S,60,0;", -1},         // a name that only begins alike
        {"chr1,5001,+,60M90S,60,0", 5000},         // no closing ';'
        {"chr2,7,+,1M,0,0;chr1,12,+,1M,0,0;", 11},
        {"", -1},
        {";;", -1},
        {"chr1", -1},
        {"chr1,", -1},
        {"chr1,,+,1M,0,0;", -1},
        {"chr1,x12,+;", -1},
        {"chr1,12", -1},                            // no field after the position
        {"chr1,0,+,1M,0,0;", -1},                   // positions count from 1
        {"chr1,-5,+,1M,0,0;", -1},
        {"chr1,2147483647,+,1M,0,0;", 2147483646},
        {"chr1,2147483648,+,1M,0,0;", -1},
        {"chr1,99999999999999999999,+,1M,0,0;chr1,3,+,1M,0,0;", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(last_other_alignment(c.text, "chr1"), c.last) << c.text;
}

TEST(other_alignments, a_mate_is_clipped_for_others_by_twenty_bases_at_an_end) {
    const struct {
        const char* cigar;
        bool clipped;
    } cases[] = {
        {"150M", false}, {"19S131M", false}, {"20S130M", true},  {"130M20S", true},
        {"62H88M", true}, {"5S140M5S", false}, {"10M30I110M", false}, {"*", false},
        {"", false},      {"S", false},       {"99999999999999999S", true}, {"20X", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clipped_for_other_alignments(c.cigar), c.clipped) << c.cigar;
}

// A record parsed from SAM text, with a header of chr1 and chr2.
struct parsed_record {
    sam_hdr_t* header = nullptr;
    bam1_t* record = bam_init1();
    explicit parsed_record(const std::string& line) {
        const std::string text = "@SQ\tSN:chr1\tLN:100000\n@SQ\tSN:chr2\tLN:100000\n";
        header = sam_hdr_parse(text.size(), text.c_str());
        kstring_t line_text = KS_INITIALIZE;
        kputsn(line.data(), line.size(), &line_text);
        EXPECT_GE(sam_parse1(&line_text, header, record), 0) << line;
        ks_free(&line_text);
    }
    ~parsed_record() {
        bam_destroy1(record);
        sam_hdr_destroy(header);
    }
};

// The read as built from the record itself and from its compact copy (taken
// from a compact copy in turn, as a read-ahead does with a chunk's records).
void expect_read(const parsed_record& parsed, int32_t other_position, bool mate_clipped) {
    record_place place;
    ASSERT_TRUE(place_of(*parsed.record, place));
    record_words bytes;
    const size_t first = keep_record(*parsed.record, bytes);
    bam1_t once = kept_record(bytes, first);
    record_words again;
    const size_t second = keep_record(once, again);
    const bam1_t twice = kept_record(again, second);
    const bam1_t* records[] = {parsed.record, &once, &twice};
    for (const bam1_t* record : records) {
        aligned_read read;
        ASSERT_TRUE(build_read(*record, place, parsed.header, read));
        EXPECT_EQ(read.other_position, other_position);
        EXPECT_EQ(read.mate_clipped, mate_clipped);
        EXPECT_EQ(read.aligned_bases, "ACGTACGTAC");
        EXPECT_EQ(read.name, "r1");
    }
}

TEST(other_alignments, reads_tell_them_from_the_record_and_from_its_compact_copies) {
    find_other_alignments(true);
    const std::string fields = "r1\t65\tchr1\t101\t60\t10M\t=\t301\t0\tACGTACGTAC\tIIIIIIIIII";
    expect_read(parsed_record(fields + "\tNM:i:0\tSA:Z:chr1,5001,+,60M90S,60,0;\tMC:Z:30S120M"), 5000,
                true);
    expect_read(parsed_record(fields + "\tXB:B:s,1,2,3\tMC:Z:150M\tSA:Z:chr2,5001,+,60M,60,0;"), -1,
                false);
    expect_read(parsed_record(fields + "\tMC:Z:120M30H"), -1, true);
    expect_read(parsed_record(fields + "\tAS:i:10\tXS:i:0"), -1, false);
    expect_read(parsed_record(fields), -1, false);
    find_other_alignments(false);
    expect_read(parsed_record(fields + "\tSA:Z:chr1,5001,+,60M90S,60,0;\tMC:Z:30S120M"), -1, false);
}

}  // namespace
