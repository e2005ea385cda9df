// BAM files as users really have them: cut short, corrupted, malformed, not
// BAM at all, unsorted, or named like standard input. Run end to end on both
// programs: a correct result (with a warning where one is due) or the exact
// message with status 1.
#include <api/BamAlignment.h>
#include <api/BamWriter.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "fault_fixtures.h"

namespace {

// A BAM file written in the order of the SAM text, header kept as given.
void make_unsorted_bam(const std::string& bam_path, const std::string& sam_text) {
    const std::string sam_path = bam_path + ".sam";
    write_file(sam_path, sam_text);
    const std::string command =
        "samtools view -b -o '" + bam_path + "' '" + sam_path + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("samtools view failed");
    std::remove(sam_path.c_str());
}

// SAM record lines ordered by position (stable).
std::string in_coordinate_order(const std::string& records) {
    std::vector<std::pair<long, std::string>> lines;
    size_t at = 0;
    while (at < records.size()) {
        const size_t end = records.find('\n', at);
        std::string line = records.substr(at, end - at + 1);
        size_t field = 0;
        for (int tab = 0; tab < 3; ++tab) field = line.find('\t', field) + 1;
        lines.emplace_back(std::atol(line.c_str() + field), std::move(line));
        at = end + 1;
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string sorted;
    for (const auto& line : lines) sorted += line.second;
    return sorted;
}

// One BAM record as raw bytes: the fields a damaged file may get wrong can
// be set to any value.
struct raw_record {
    int32_t ref_id = 0;       // the record's and its mate's reference
    int32_t mate_ref_id = 0;
    int32_t position = 1479;  // 0-based
    std::string name = "raw";
    std::vector<uint32_t> cigar{60u << 4};  // 60M
    std::string sequence = std::string(60, 'A');
    std::optional<int32_t> sequence_length;  // as stored; the sequence's own by default
    std::optional<uint16_t> cigar_count;
    std::optional<int32_t> record_size;
    std::string bytes() const {
        std::string body;
        auto put = [&body](uint32_t value, int width) {
            for (int i = 0; i < width; ++i) body += static_cast<char>((value >> (8 * i)) & 0xff);
        };
        const int32_t length = sequence_length.value_or(static_cast<int32_t>(sequence.size()));
        put(static_cast<uint32_t>(ref_id), 4);
        put(static_cast<uint32_t>(position), 4);
        put(static_cast<uint32_t>(name.size() + 1), 1);
        put(60, 1);  // mapping quality
        put(0, 2);   // bin
        put(cigar_count.value_or(static_cast<uint16_t>(cigar.size())), 2);
        put(67, 2);  // paired, first mate
        put(static_cast<uint32_t>(length), 4);
        put(static_cast<uint32_t>(mate_ref_id), 4);
        put(static_cast<uint32_t>(position), 4);
        put(0, 4);
        body += name + '\0';
        for (const uint32_t op : cigar) put(op, 4);
        const std::string codes = "=ACMGRSVTWYHKDBN";
        for (size_t i = 0; i < sequence.size(); i += 2) {
            const uint32_t high = static_cast<uint32_t>(codes.find(sequence[i]));
            const uint32_t low =
                i + 1 < sequence.size() ? static_cast<uint32_t>(codes.find(sequence[i + 1])) : 0;
            put(high << 4 | low, 1);
        }
        body += std::string(sequence.size(), '\xff');  // no qualities
        std::string record;
        const uint32_t size = static_cast<uint32_t>(record_size.value_or(static_cast<int32_t>(body.size())));
        for (int i = 0; i < 4; ++i) record += static_cast<char>((size >> (8 * i)) & 0xff);
        return record + body;
    }
};

// A complete BAM file (end-of-file marker included) of chr1 and the records.
std::string raw_bam(const std::vector<std::string>& records) {
    const std::string text = sam_header({"chr1"});
    std::string data = "BAM\1";
    auto put = [&data](uint32_t value) {
        for (int i = 0; i < 4; ++i) data += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    put(static_cast<uint32_t>(text.size()));
    data += text;
    put(1);
    put(5);
    data += std::string("chr1", 5);
    put(100000);
    for (const auto& record : records) data += record;
    return bgzip_text(data, 65280);
}

// Two samples whose BAM files span many compressed blocks: read pairs with
// varied bases along chr1, and around 50000 only the reads of the two-sample
// run, which give its result there. The sites lie along all of it.
struct long_run {
    std::string bam0;
    std::string bam1;
    std::string sites;
    std::string far_sites;  // three pairs far apart: reading with an index skips most of the files
    // With `more_references`, the header names that many more references
    // after chr1 (a large header, as a human genome's, over several blocks).
    explicit long_run(const scratch_dir& dir, int more_references = 0) {
        std::string background;
        uint32_t state = 12345;
        const char letters[] = "ACGT";
        auto add = [&](const std::string& name, int flag, int position, const std::string& sequence) {
            if (position < 49800 || position > 50200)
                background += sam_record(name, flag, "chr1", position, "100M", sequence);
        };
        for (int i = 0; i < 3000; ++i) {
            std::string sequence;
            for (int k = 0; k < 100; ++k) {
                state = state * 1103515245u + 12345u;
                sequence += letters[(state >> 16) & 3];
            }
            add("p" + std::to_string(i), 67, 1000 + 20 * i, sequence);
            add("p" + std::to_string(i), 131, 1300 + 20 * i, sequence);
        }
        std::vector<std::string> references{"chr1"};
        for (int r = 0; r < more_references; ++r) references.push_back("chrUn_" + std::to_string(r));
        const std::string header = sam_header(references);
        bam0 = dir.file("long0.bam");
        bam1 = dir.file("long1.bam");
        make_bam(bam0, header + background + sample0_records(50000), true);
        make_bam(bam1, header + background + sample1_records(50000), true);
        std::string text = "#CHROM\tPOS\n";
        for (int site = 1500; site < 61000; site += 1000) {
            if (site == 50500) text += "chr1\t50000\nchr1\t50030\n";
            text += "chr1\t" + std::to_string(site) + "\nchr1\t" + std::to_string(site + 30) + "\n";
        }
        sites = dir.file("long.vcf");
        write_file(sites, text);
        far_sites = dir.file("far.vcf");
        write_file(far_sites,
                   "chr1\t1500\nchr1\t1530\nchr1\t50000\nchr1\t50030\nchr1\t60000\nchr1\t60030\n");
    }
};

const char* const long_listing = "chr1:50000:50030\tAG {5} AT {6} \tAG {4} CG {7} \t\n";
const char* const long_gen = "chr1:50000:50030\tAT\tCG\n";

// A run over a long_run's samples succeeded with its one pair.
void expect_long_result(const program_result& result, const scratch_dir& dir) {
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, long_listing);
    EXPECT_EQ(read_file(dir.file("out.gen")), long_gen);
}

// Both programs, at every thread count, over the long run's two files.
void expect_long_result_at_every_thread_count(const long_run& data, const scratch_dir& dir) {
    for (const auto& base : programs_under_test())
    for (const auto& program : with_thread_counts(base)) {
        SCOPED_TRACE(program.name);
        const program_result result =
            run_with(program, data.sites, data.bam0 + " " + data.bam1, "2", "100", dir.file("out"));
        EXPECT_EQ(result.err, "");
        expect_long_result(result, dir);
    }
}

}  // namespace

// Files that are no readable BAM are found when the files are opened; the
// line before the message names the file and the reason.
TEST(bad_bam_files, that_cannot_be_opened_stop_the_run_before_any_output) {
    scratch_dir dir;
    const example_run example(dir);
    const std::string good = read_file(dir.file("s1.bam"));
    const auto blocks = bgzf_blocks(good);
    ASSERT_GE(blocks.size(), 2u);
    write_file(dir.file("text.bam"), "@HD\tVN:1.6\nnot a BAM file\n");
    write_file(dir.file("empty.bam"), "");
    write_file(dir.file("gzip.bam"), gzip_text("BAM\1 but not in BGZF blocks"));
    write_file(dir.file("header_cut.bam"), good.substr(0, blocks[0].second / 2));
    ASSERT_EQ(mkdir(dir.file("folder.bam").c_str(), 0755), 0);
    // A file the library knows but holds no alignments: an index.
    ASSERT_EQ(std::system(("samtools index -c '" + dir.file("s1.bam") + "' '" + dir.file("index.bam") + "'")
                              .c_str()),
              0);
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        const std::pair<const char*, const char*> cases[] = {
            {"text.bam", "not a BAM file"},
            {"index.bam", "not a BAM file"},
            {"empty.bam", "not a BAM file"},
            {"gzip.bam", "not a BAM file (not in BGZF blocks)"},
            {"header_cut.bam", "file ends inside the header"},
            {"folder.bam", "Is a directory"},
            {"missing.bam", "No such file or directory"},
        };
        for (const auto& [name, reason] : cases) {
            for (const bool first : {true, false}) {
                SCOPED_TRACE(std::string(name) + (first ? " as the first BAM" : " as the second"));
                const std::string bad = dir.file(name);
                const std::string list = first ? bad + " " + dir.file("s1.bam")
                                               : dir.file("s0.bam") + " " + bad;
                const program_result result =
                    run_with(program, example.sites, list, "2", "100", dir.file("out"));
                expect_start_up_fault(result, dir.file("out.gen"),
                                      bad + ": " + reason + "\nCould not open input BAM file.");
            }
        }
    }
}

// "-", "stdin" and "stdout" are files in the current folder, never the
// standard streams.
TEST(bam_paths_like_standard_streams, name_files_in_the_current_folder) {
    scratch_dir dir;
    const example_run example(dir);
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        const program_result plain = example.run(program, "plain");
        ASSERT_EQ(plain.status, 0) << plain.err;
        const std::string plain_gen = read_file(dir.file("plain.gen"));
        for (const char* name : {"-", "stdin", "stdout"}) {
            SCOPED_TRACE(name);
            const std::string list = std::string("s0.bam ") + name;
            const program_result absent =
                run_with(program, "sites.vcf", list, "2", "100", "absent", dir.path);
            expect_start_up_fault(absent, dir.file("absent.gen"),
                                  std::string(name) +
                                      ": No such file or directory\nCould not open input BAM file.");

            write_file(dir.file(name), read_file(dir.file("s1.bam")));
            const program_result present =
                run_with(program, "sites.vcf", list, "2", "100", "present", dir.path);
            EXPECT_EQ(present.status, 0) << present.err;
            EXPECT_EQ(present.err, "");
            EXPECT_EQ(present.out, plain.out);
            EXPECT_EQ(read_file(dir.file("present.gen")), plain_gen);
            std::remove(dir.file(name).c_str());
        }
    }
}

TEST(bam_without_end_of_file_marker, warns_and_gives_the_full_result) {
    scratch_dir dir;
    const example_run example(dir);
    const std::string good = read_file(dir.file("s1.bam"));
    ASSERT_EQ(good.substr(good.size() - 28), bgzf_block(""));
    write_file(dir.file("cut.bam"), good.substr(0, good.size() - 28));
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        const program_result plain = example.run(program, "plain");
        ASSERT_EQ(plain.status, 0) << plain.err;
        const std::string list = dir.file("s0.bam") + " " + dir.file("cut.bam");
        const program_result result =
            run_with(program, example.sites, list, "2", "100", dir.file("out"));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "Warning: input BAM file " + dir.file("cut.bam") +
                                  " has no end-of-file marker; it may be truncated.\n");
        EXPECT_EQ(result.out, plain.out);
        EXPECT_EQ(read_file(dir.file("out.gen")), read_file(dir.file("plain.gen")));
    }
}

// The @HD line's SO tag: anything but coordinate is warned about, once per
// file, and the run goes on.
TEST(bam_sort_order, other_than_coordinate_is_warned_about) {
    scratch_dir dir;
    const example_run example(dir);
    struct header_case {
        const char* name;
        std::string hd_line;
        bool warns;
    };
    const std::vector<header_case> cases{
        {"queryname", "@HD\tVN:1.6\tSO:queryname\n", true},
        {"unsorted", "@HD\tVN:1.6\tSO:unsorted\n", true},
        {"unknown", "@HD\tVN:1.6\tSO:unknown\tGO:none\n", true},
        {"coordinate", "@HD\tVN:1.6\tSO:coordinate\n", false},
        {"no_so_tag", "@HD\tVN:1.6\n", false},
        {"no_hd_line", "", false},
    };
    const std::string references = "@SQ\tSN:chr1\tLN:100000\n";
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        const program_result plain = example.run(program, "plain");
        ASSERT_EQ(plain.status, 0) << plain.err;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Records in coordinate order, whatever the header says.
            const std::string bam = dir.file(std::string(c.name) + ".bam");
            make_unsorted_bam(bam, c.hd_line + references + in_coordinate_order(sample1_records()));
            const std::string list = bam + " " + bam;
            const program_result result =
                run_with(program, example.sites, list, "2", "100", dir.file("out"));
            EXPECT_EQ(result.status, 0);
            const std::string warning =
                "Warning: input BAM file " + bam + " is not sorted by coordinate; reads may be missed.\n";
            EXPECT_EQ(result.err, c.warns ? warning + warning : "");
        }
        // A sorted first BAM and an unsorted second one: the result is the
        // one of the sorted files.
        const std::string list = dir.file("s0.bam") + " " + dir.file("queryname.bam");
        const program_result mixed = run_with(program, example.sites, list, "2", "100", dir.file("out"));
        EXPECT_EQ(mixed.status, 0);
        EXPECT_EQ(mixed.err, "Warning: input BAM file " + dir.file("queryname.bam") +
                                 " is not sorted by coordinate; reads may be missed.\n");
        EXPECT_EQ(mixed.out, plain.out);
        EXPECT_EQ(read_file(dir.file("out.gen")), read_file(dir.file("plain.gen")));
    }
}

// A header over several compressed blocks: on several threads the files
// are read in shares, each from a handle of its own that starts past the
// header without reading it again.
TEST(bam_headers, over_several_blocks_give_the_same_result) {
    scratch_dir dir;
    const long_run data(dir, 5000);
    ASSERT_GT(bgzf_blocks(read_file(data.bam0)).size(), 2u);
    expect_long_result_at_every_thread_count(data, dir);
}

// Damage past the header shows only when the reads there are reached.
TEST(damaged_bam_files, fail_when_the_damaged_part_is_read) {
    scratch_dir dir;
    const long_run data(dir);
    const std::string good = read_file(data.bam1);
    const auto blocks = bgzf_blocks(good);
    ASSERT_GE(blocks.size(), 8u);
    const auto middle = blocks[blocks.size() / 2];
    std::string corrupted = good;
    for (size_t k = 0; k < 64; ++k) corrupted[middle.first + middle.second / 2 + k] ^= '\x5a';
    write_file(dir.file("cut.bam"), good.substr(0, middle.first + middle.second / 2));
    write_file(dir.file("corrupted.bam"), corrupted);
    const std::string cut_warning = "Warning: input BAM file " + dir.file("cut.bam") +
                                    " has no end-of-file marker; it may be truncated.\n";
    const std::string cut_failure =
        dir.file("cut.bam") + ": file ends inside a compressed block\nCould not read input BAM file.\n";
    // With the sound file's index beside it: the cut file's is found unfit,
    // while the corrupted one is read in shares where the threads allow.
    struct damage {
        const char* name;
        std::string expected_err;
        std::string expected_err_indexed;
    };
    const std::string corrupted_failure =
        dir.file("corrupted.bam") + ": damaged compressed block\nCould not read input BAM file.\n";
    const std::vector<damage> cases{
        {"cut.bam", cut_warning + cut_failure,
         cut_warning + "Warning: index file " + dir.file("cut.bam") +
             ".bai does not fit its BAM file; it is not used.\n" + cut_failure},
        {"corrupted.bam", corrupted_failure, corrupted_failure},
    };
    expect_long_result_at_every_thread_count(data, dir);
    for (const auto& base : programs_under_test())
    for (const auto& program : with_thread_counts(base)) {
        SCOPED_TRACE(program.name);
        for (const auto& c : cases) {
            const std::string bad = dir.file(c.name);
            for (const bool indexed : {false, true}) {
                if (indexed) write_file(bad + ".bai", read_file(data.bam1 + ".bai"));
                else std::filesystem::remove(bad + ".bai");
                for (const bool first : {true, false}) {
                    SCOPED_TRACE(std::string(c.name) + (indexed ? " with an index" : "") +
                                 (first ? " as the first BAM" : " as the second"));
                    const std::string list = first ? bad + " " + data.bam1 : data.bam0 + " " + bad;
                    const program_result result =
                        run_with(program, data.sites, list, "2", "100", dir.file("out"));
                    EXPECT_EQ(result.err, indexed ? c.expected_err_indexed : c.expected_err);
                    EXPECT_EQ(result.status, 1);
                }
            }
        }
    }
}

// An index beside a BAM file only lets reading skip ahead; one that is
// damaged or of another shape is warned about and passed over, and the
// result stays.
TEST(bam_index_files, that_are_damaged_leave_the_result_unchanged) {
    scratch_dir dir;
    const long_run data(dir);
    const std::string index0 = read_file(data.bam0 + ".bai");
    const std::string index1 = read_file(data.bam1 + ".bai");
    ASSERT_GT(index1.size(), 16u);
    auto le32 = [](uint32_t value) {
        std::string bytes;
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
        return bytes;
    };
    struct index_case {
        const char* name;
        std::string bytes;
    };
    const std::vector<index_case> cases{
        {"sound index", index1},
        {"text", "not an index\n"},
        {"empty", ""},
        {"cut in half", index1.substr(0, index1.size() / 2)},
        {"two references for one", "BAI\1" + le32(2) + index1.substr(8)},
        {"2147483647 intervals", "BAI\1" + le32(1) + le32(0) + le32(2147483647)},
        {"2147483647 chunks in a bin", "BAI\1" + le32(1) + le32(1) + le32(4681) + le32(2147483647)},
    };
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            write_file(data.bam0 + ".bai", c.bytes);
            write_file(data.bam1 + ".bai", c.bytes);
            const program_result result = run_with(program, data.far_sites,
                                                   data.bam0 + " " + data.bam1, "2", "100",
                                                   dir.file("out"));
            const std::string warnings =
                "Warning: index file " + data.bam0 + ".bai does not fit its BAM file; it is not used.\n"
                "Warning: index file " + data.bam1 + ".bai does not fit its BAM file; it is not used.\n";
            EXPECT_EQ(result.err, c.bytes == index1 ? "" : warnings);
            expect_long_result(result, dir);
        }
    }
    write_file(data.bam0 + ".bai", index0);
    write_file(data.bam1 + ".bai", index1);
}

// Indexes that look sound at a glance but do not fit: offsets 700 GB past
// the end of the file, two windows swapped, the index of another BAM file.
// Each is found, as it is loaded or where a jump lands, and warned about;
// the result is exactly the one without an index.
TEST(bam_index_files, that_do_not_fit_are_warned_about_and_left) {
    scratch_dir dir;
    const long_run data(dir);
    const std::string index1 = read_file(data.bam1 + ".bai");
    // The linear index of the one reference: its count, then 8-byte offsets.
    size_t at = 8;
    auto u32 = [&](size_t p) {
        return static_cast<uint32_t>(static_cast<uint8_t>(index1[p])) |
               static_cast<uint32_t>(static_cast<uint8_t>(index1[p + 1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(index1[p + 2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(index1[p + 3])) << 24;
    };
    const uint32_t bins = u32(at);
    at += 4;
    for (uint32_t b = 0; b < bins; ++b) at += 8 + 16 * static_cast<size_t>(u32(at + 4));
    const uint32_t windows = u32(at);
    const size_t linear = at + 4;
    ASSERT_GE(windows, 4u);
    std::string far_offsets = index1;
    far_offsets[linear + 2 * 8 + 7] = '\x0a';  // bytes 6 and 7 of the third window
    far_offsets[linear + 2 * 8 + 6] = '\x0b';
    std::string swapped = index1;
    std::swap_ranges(swapped.begin() + static_cast<long>(linear + 8),
                     swapped.begin() + static_cast<long>(linear + 16),
                     swapped.begin() + static_cast<long>(linear + 3 * 8));
    ASSERT_NE(swapped, index1);
    // The index of a file with four times the reads, made before the file
    // was replaced by another and touched: newer than it, but foreign.
    std::string dense = sam_header({"chr1"});
    for (int i = 0; i < 12000; ++i)
        dense += sam_record("d" + std::to_string(i), 67, "chr1", 1000 + 4 * i, "100M",
                            std::string(100, "ACGT"[i % 4]));
    make_bam(dir.file("dense.bam"), dense + sample1_records(50000), true);
    const std::string foreign = read_file(dir.file("dense.bam.bai"));
    struct index_case {
        const char* name;
        std::string bytes;
        bool always_found;  // false: harmless where it is not found
    };
    const std::vector<index_case> cases{
        {"offsets far past the end", far_offsets, true},
        {"two windows swapped", swapped, true},
        {"the index of another file", foreign, false},
    };
    const std::string warning =
        "Warning: index file " + data.bam1 + ".bai does not fit its BAM file; it is not used.\n";
    for (const auto& base : programs_under_test())
    for (const auto& program : with_thread_counts(base)) {
        SCOPED_TRACE(program.name);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            write_file(data.bam1 + ".bai", c.bytes);
            const program_result result = run_with(program, data.far_sites,
                                                   data.bam0 + " " + data.bam1, "2", "100",
                                                   dir.file("out"));
            if (c.always_found || !result.err.empty()) {
                EXPECT_EQ(result.err, warning);
            }
            expect_long_result(result, dir);
        }
    }
}

// Random damage to an index: single bytes changed anywhere in it. Whatever
// is changed, the result is the one without an index, with the warning or
// without it (a change can leave the index fitting, or only slower).
TEST(bam_index_files, with_random_bytes_changed_give_the_result_without_index) {
    scratch_dir dir;
    const long_run data(dir);
    const std::string index1 = read_file(data.bam1 + ".bai");
    const std::string warning =
        "Warning: index file " + data.bam1 + ".bai does not fit its BAM file; it is not used.\n";
    uint32_t state = 2024;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    size_t warned = 0;
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        for (int change = 0; change < 60; ++change) {
            std::string damaged = index1;
            const size_t at = next() % damaged.size();
            damaged[at] = static_cast<char>(damaged[at] ^ (1 + next() % 255));
            write_file(data.bam1 + ".bai", damaged);
            SCOPED_TRACE("byte " + std::to_string(at));
            const program_result result = run_with(program, data.far_sites,
                                                   data.bam0 + " " + data.bam1, "2", "100",
                                                   dir.file("out"));
            if (!result.err.empty()) {
                EXPECT_EQ(result.err, warning);
                ++warned;
            }
            expect_long_result(result, dir);
        }
    }
    EXPECT_GT(warned, 0u);
}

// Where no read lies for a stretch of the chromosome, a .bai gives its
// windows the offset of the next window that holds a read. A jump aimed at
// a site there lands on that read, past the site's own window: the index is
// sound, and it is used without a warning; the result is the one without
// it.
TEST(bam_index_files, with_windows_without_reads_are_sound) {
    scratch_dir dir;
    std::string sam = sam_header({"chr1"});
    std::string sites = "#CHROM\tPOS\n";
    uint32_t state = 77;
    const auto letters = [&] {
        std::string text(100, 'A');
        for (auto& c : text) {
            state = state * 1103515245u + 12345u;
            c = "ACGT"[(state >> 16) & 3];
        }
        return text;
    };
    for (const int start : {1, 100000})
        for (int position = start; position < start + 50000; position += 5) {
            const std::string name = "r" + std::to_string(position);
            sam += sam_record(name, 67, "chr1", position, "100M", letters());
            sam += sam_record(name, 131, "chr1", position + 200, "100M", letters());
        }
    for (const int site : {10000, 70000, 120000})
        sites += "chr1\t" + std::to_string(site) + "\nchr1\t" + std::to_string(site + 30) + "\n";
    const std::string bam = dir.file("gap.bam");
    make_bam(bam, sam, true);
    write_file(dir.file("sites"), sites);
    for (const auto& base : programs_under_test())
    for (const auto& program : with_thread_counts(base)) {
        SCOPED_TRACE(program.name);
        const program_result indexed = run_with(program, dir.file("sites"), bam, "1", "100", dir.file("out"));
        const std::string gen = read_file(dir.file("out.gen"));
        EXPECT_EQ(indexed.err, "");
        EXPECT_EQ(indexed.status, 0);
        std::rename((bam + ".bai").c_str(), (bam + ".away").c_str());
        const program_result plain = run_with(program, dir.file("sites"), bam, "1", "100", dir.file("out"));
        std::rename((bam + ".away").c_str(), (bam + ".bai").c_str());
        EXPECT_EQ(indexed.out, plain.out);
        EXPECT_EQ(gen, read_file(dir.file("out.gen")));
    }
}

// A CSI index in place of the BAI gives the same result, and so does none.
TEST(bam_index_files, csi_gives_the_result_of_bai) {
    scratch_dir dir;
    const long_run data(dir);
    for (const auto& bam : {data.bam0, data.bam1}) {
        std::remove((bam + ".bai").c_str());
        ASSERT_EQ(std::system(("samtools index -c '" + bam + "'").c_str()), 0);
        ASSERT_TRUE(file_exists(bam + ".csi"));
    }
    for (const auto& base : programs_under_test())
    for (const auto& program : with_thread_counts(base)) {
        SCOPED_TRACE(program.name);
        const program_result result = run_with(program, data.far_sites,
                                               data.bam0 + " " + data.bam1, "2", "100",
                                               dir.file("out"));
        EXPECT_EQ(result.err, "");
        expect_long_result(result, dir);
    }
}

// CSI indexes at the ends of their range, on a chromosome of 2 Gb: windows
// of 2^30 bases, and of 16 bases over nine levels, give the result of no
// index. With windows of 2 bases, over ten levels, the bins' numbers pass
// 32 bits, where the library's own numbering overflows: not used.
TEST(bam_index_files, csi_of_extreme_window_sizes_gives_the_result_of_none) {
    scratch_dir dir;
    const long_run data(dir);
    for (const char* shift : {"30", "4", "1"}) {
        std::string list;
        for (const auto& bam : {data.bam0, data.bam1}) {
            const std::string copy = bam + ".m" + shift + ".bam";
            const std::string command = "samtools view -h '" + bam + "' | sed 's/LN:[0-9]*/LN:2000000000/' | "
                                        "samtools view -b -o '" + copy + "' - && samtools index -c -m " + shift +
                                        " '" + copy + "'";
            ASSERT_EQ(std::system(command.c_str()), 0);
            list += copy + " ";
        }
        for (const auto& base : programs_under_test())
        for (const auto& program : with_thread_counts(base)) {
            SCOPED_TRACE(program.name + " -m " + shift);
            const program_result result = run_with(program, data.far_sites, list, "2", "100", dir.file("out"));
            std::string unused;
            if (std::string(shift) == "1")
                for (const auto& bam : {data.bam0, data.bam1})
                    unused += "Warning: index file " + bam + ".m1.bam.csi does not fit its BAM file; it is not used.\n";
            EXPECT_EQ(result.err, unused);
            expect_long_result(result, dir);
        }
    }
}

// An index older than its BAM file was made for other contents: here for a
// file with twice the reads before 50000, whose offsets would skip the reads
// that give the result.
TEST(bam_index_files, older_than_the_bam_file_is_not_used) {
    scratch_dir dir;
    const long_run data(dir);
    std::string dense = sam_header({"chr1"});
    uint32_t state = 777;
    for (int i = 0; i < 12000; ++i) {
        std::string sequence;
        for (int k = 0; k < 100; ++k) {
            state = state * 1103515245u + 12345u;
            sequence += "ACGT"[(state >> 16) & 3];
        }
        dense += sam_record("d" + std::to_string(i), 67, "chr1", 1000 + 4 * i, "100M", sequence);
    }
    const std::string stale = dir.file("stale.bam");
    make_bam(stale, dense + sample1_records(50000), true);
    write_file(stale, read_file(data.bam1));
    // A minute older, whatever the clock's grain.
    std::filesystem::last_write_time(stale + ".bai", std::filesystem::last_write_time(stale) -
                                                         std::chrono::minutes(1));
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        const program_result result = run_with(program, data.far_sites,
                                               data.bam0 + " " + stale, "2", "100", dir.file("out"));
        EXPECT_EQ(result.err, "");
        expect_long_result(result, dir);
    }
}

// A record whose CIGAR takes 60 bases from a sequence of 50 (samtools will
// not write one, so the library writes it).
TEST(damaged_bam_files, a_cigar_longer_than_the_sequence_is_a_read_failure) {
    scratch_dir dir;
    const example_run example(dir);
    const std::string bad = dir.file("cigar.bam");
    {
        BamTools::BamWriter writer;
        ASSERT_TRUE(writer.Open(bad, sam_header({"chr1"}), {BamTools::RefData("chr1", 100000)}));
        auto record = [](const std::string& name, int32_t position, uint32_t length,
                         size_t bases) {
            BamTools::BamAlignment a;
            a.Name = name;
            a.RefID = 0;
            a.Position = position;
            a.MapQuality = 60;
            a.AlignmentFlag = 67;
            a.MateRefID = 0;
            a.MatePosition = position;
            a.CigarData = {BamTools::CigarOp('M', length)};
            a.QueryBases = std::string(bases, 'A');
            a.Qualities = std::string(bases, 'I');
            return a;
        };
        ASSERT_TRUE(writer.SaveAlignment(record("good", 1479, 60, 60)));
        ASSERT_TRUE(writer.SaveAlignment(record("bad", 1480, 60, 50)));
        writer.Close();
    }
    for (const auto& base : programs_under_test())
    for (const auto& program : with_thread_counts(base)) {
        SCOPED_TRACE(program.name);
        for (const bool first : {true, false}) {
            SCOPED_TRACE(first ? "as the first BAM" : "as the second");
            const std::string list =
                first ? bad + " " + dir.file("s1.bam") : dir.file("s0.bam") + " " + bad;
            const program_result result =
                run_with(program, example.sites, list, "2", "100", dir.file("out"));
            EXPECT_EQ(result.err, bad + ": damaged record (CIGAR and sequence lengths differ)\n"
                                        "Could not read input BAM file.\n");
            EXPECT_EQ(result.status, 1);
        }
    }
}

// Records whose fields contradict each other or the file, written byte by
// byte between sound records at the site the query reads.
TEST(damaged_bam_files, malformed_records_are_read_failures) {
    scratch_dir dir;
    const example_run example(dir);
    struct malformed {
        const char* name;
        raw_record record;
        std::string trailing;  // bytes after the record, before the end of the data
    };
    raw_record record;
    std::vector<malformed> cases;
    auto add = [&](const char* name, raw_record r, std::string trailing = std::string()) {
        cases.push_back({name, std::move(r), std::move(trailing)});
    };
    add("sound record, as a control", record);
    raw_record r = record;
    r.sequence_length = 2147483647;
    add("sequence length 2147483647", r);
    r = record;
    r.sequence_length = -1;
    add("sequence length -1", r);
    r = record;
    r.sequence_length = 1000;
    add("sequence length past the record", r);
    r = record;
    r.record_size = 20;
    add("record size below the fixed fields", r);
    r = record;
    r.record_size = 100000;
    add("record size past the end of the data", r);
    r = record;
    r.record_size = 2147483647;
    add("record size 2147483647", r);
    r = record;
    r.record_size = -5;
    add("negative record size", r);
    r = record;
    r.cigar = {60u << 4 | 9};
    add("CIGAR operation code 9", r);
    r = record;
    r.cigar_count = 2000;
    add("CIGAR count past the record", r);
    r = record;
    r.cigar = {0xfffffff0u, 0xfffffff0u};  // two matches of 268435455 bases
    add("CIGAR far longer than the sequence", r);
    r = record;
    r.ref_id = 1;  // the header names one reference
    add("reference number past the header's", r);
    r = record;
    r.mate_ref_id = -2;
    add("mate's reference number below -1", r);
    // A record size of 64, then two bytes and the end of the data.
    add("record cut by the end of the data", record, std::string("\x40\0\0\0\0\0", 6));
    // The reason in the line before the message: a size that runs past the
    // data ends the file inside the record; a record of 64 bytes takes in
    // the one after it.
    const std::map<std::string, std::string> reasons{
        {"record size past the end of the data", "file ends inside a record"},
        {"record size 2147483647", "file ends inside a record"},
        {"CIGAR operation code 9", "damaged record (CIGAR and sequence lengths differ)"},
        {"CIGAR far longer than the sequence", "damaged record (CIGAR and sequence lengths differ)"},
        {"reference number past the header's", "damaged record (reference number)"},
        {"mate's reference number below -1", "damaged record (reference number)"},
    };
    const std::string before = raw_record{}.bytes();
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            raw_record after;
            after.position = 1481;
            const std::string bam = dir.file("raw.bam");
            write_file(bam, raw_bam({before, c.record.bytes() + c.trailing, after.bytes()}));
            const program_result result = run_with(
                program, example.sites, bam + " " + dir.file("s1.bam"), "2", "100", dir.file("out"));
            if (c.name == std::string("sound record, as a control")) {
                EXPECT_EQ(result.err, "");
                EXPECT_EQ(result.status, 0);
                continue;
            }
            const auto reason = reasons.find(c.name);
            EXPECT_EQ(result.err, bam + ": " +
                                      (reason == reasons.end() ? "damaged record" : reason->second) +
                                      "\nCould not read input BAM file.\n");
            EXPECT_EQ(result.status, 1);
        }
    }
}
