// Fixtures for the bad-input and fault tests: a small two-sample run with a
// known result, compressed copies of text, BGZF block surgery, and runs of
// either program with the same five leading arguments.
#pragma once
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "program_run.h"
#include "sam_text.h"

// One program and the arguments it takes after the five shared ones.
struct program_under_test {
    std::string name;
    std::string binary;
    std::vector<std::string> extra_arguments;
    std::vector<std::string> options;  // before the positional arguments
};

// The program on one thread and on several: reading then runs on threads of
// its own (with six threads for two samples, building the reads too), and a
// failure there must end the run the same way.
inline std::vector<program_under_test> with_thread_counts(const program_under_test& program) {
    program_under_test one = program;
    one.name += " --threads 1";
    one.options = {"--threads", "1"};
    program_under_test four = program;
    four.name += " --threads 4";
    four.options = {"--threads", "4"};
    program_under_test six = program;
    six.name += " --threads 6";
    six.options = {"--threads", "6"};
    return {one, four, six};
}

inline std::vector<program_under_test> programs_under_test() {
    return {{"linkphase", LINKPHASE_BINARY, {}, {}}, {"blockphase", BLOCKPHASE_BINARY, {"5"}, {}}};
}

inline program_result run_with(const program_under_test& program, const std::string& sites,
                               const std::string& bam_list, const std::string& bam_count,
                               const std::string& max_distance, const std::string& prefix,
                               const std::string& cwd = std::string()) {
    std::vector<std::string> arguments = program.options;
    arguments.insert(arguments.end(), {sites, bam_list, bam_count, max_distance, prefix});
    arguments.insert(arguments.end(), program.extra_arguments.begin(),
                     program.extra_arguments.end());
    return run_binary(program.binary, arguments, cwd);
}

// SAM records of one sample: `count` read pairs per two-letter haplotype, the
// first mate (flag 67) showing the letters at `site` and `site` + 30, its mate
// (flag 131) at `site` + 300.
inline std::string two_site_records(const std::vector<std::pair<std::string, int>>& haplotypes,
                                    int site = 1500) {
    std::string sam;
    int n = 0;
    for (const auto& haplotype : haplotypes)
        for (int k = 0; k < haplotype.second; ++k, ++n) {
            const int position = site - 20 + k % 5;
            std::string sequence(60, 'A');
            sequence[static_cast<size_t>(site - position)] = haplotype.first[0];
            sequence[static_cast<size_t>(site + 30 - position)] = haplotype.first[1];
            const std::string name = "r" + std::to_string(n);
            sam += sam_record(name, 67, "chr1", position, "60M", sequence);
            sam += sam_record(name, 131, "chr1", site + 300, "60M", std::string(60, 'A'));
        }
    return sam;
}

inline std::string sample0_records(int site = 1500) {
    return two_site_records({{"AG", 5}, {"AT", 6}}, site);
}
inline std::string sample1_records(int site = 1500) {
    return two_site_records({{"AG", 4}, {"CG", 7}}, site);
}

// The sites of the two-sample run: a header line, the pair 1500/1530 and a
// far pair whose distance closes the block of the first two.
inline const char* const example_sites =
    "#CHROM\tPOS\tID\nchr1\t1500\ta\nchr1\t1530\tb\nchr1\t5000\tc\nchr1\t5030\td\n";

// The result of the two-sample run with distance 100, the same for both
// programs: the pair (or block) 1500/1530, where sample 1 shows CG for AT.
inline const char* const example_listing = "chr1:1500:1530\tAG {5} AT {6} \tAG {4} CG {7} \t\n";
inline const char* const example_gen = "chr1:1500:1530\tAT\tCG\n";

// s0.bam, s1.bam and sites.vcf of the two-sample run in `dir`.
struct example_run {
    const scratch_dir& dir;
    std::string sites;
    std::string bam_list;
    explicit example_run(const scratch_dir& folder) : dir(folder) {
        make_bam(dir.file("s0.bam"), sam_header({"chr1"}) + sample0_records());
        make_bam(dir.file("s1.bam"), sam_header({"chr1"}) + sample1_records());
        sites = dir.file("sites.vcf");
        write_file(sites, example_sites);
        bam_list = dir.file("s0.bam") + " " + dir.file("s1.bam");
    }
    program_result run(const program_under_test& program, const std::string& prefix = "out") const {
        return run_with(program, sites, bam_list, "2", "100", dir.file(prefix));
    }
};

// A fault found at start-up: the message (after its detail line, if any)
// alone on stderr, status 1, nothing on stdout and no output file left.
inline void expect_start_up_fault(const program_result& result, const std::string& gen_path,
                                  const std::string& message, const std::string& detail = "") {
    EXPECT_EQ(result.err, (detail.empty() ? "" : detail + "\n") + message + "\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(file_exists(gen_path));
}

namespace fixture_detail {
inline std::string deflate_text(const std::string& text, int window_bits) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out(deflateBound(&stream, static_cast<uLong>(text.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) throw std::runtime_error("deflate failed");
    out.resize(stream.total_out);
    return out;
}

inline void put_le(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}
}  // namespace fixture_detail

// The text as one gzip stream (what gzip writes).
inline std::string gzip_text(const std::string& text) {
    return fixture_detail::deflate_text(text, 15 + 16);
}

// One BGZF block holding `data` (the empty block is the end-of-file marker).
inline std::string bgzf_block(const std::string& data) {
    const std::string body = fixture_detail::deflate_text(data, -15);
    std::string block("\x1f\x8b\x08\x04\0\0\0\0\0\xff\x06\0BC\x02\0", 16);
    fixture_detail::put_le(block, static_cast<uint32_t>(18 + body.size() + 8 - 1), 2);
    block += body;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                            static_cast<uInt>(data.size()));
    fixture_detail::put_le(block, static_cast<uint32_t>(crc), 4);
    fixture_detail::put_le(block, static_cast<uint32_t>(data.size()), 4);
    return block;
}

// The text as bgzip writes it: blocks of at most `block_size` bytes of text
// each, then the end-of-file marker.
inline std::string bgzip_text(const std::string& text, size_t block_size) {
    std::string out;
    for (size_t at = 0; at < text.size(); at += block_size)
        out += bgzf_block(text.substr(at, block_size));
    return out + bgzf_block("");
}

// Offset and size of each BGZF block of a file's bytes.
inline std::vector<std::pair<size_t, size_t>> bgzf_blocks(const std::string& bytes) {
    std::vector<std::pair<size_t, size_t>> blocks;
    size_t at = 0;
    while (at + 18 <= bytes.size()) {
        const size_t size = (static_cast<unsigned char>(bytes[at + 16]) |
                             static_cast<size_t>(static_cast<unsigned char>(bytes[at + 17])) << 8) +
                            1;
        blocks.emplace_back(at, size);
        at += size;
    }
    return blocks;
}
