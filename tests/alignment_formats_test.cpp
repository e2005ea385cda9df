// The files the reading layer takes besides sorted BAM files with a BAI:
// CRAM copies with and without their reference, headers the programs used
// to reject, damaged headers, records out of order, and many samples under
// a limit on open files. Run end to end on both programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "fault_fixtures.h"
#include "path_stream.h"

namespace {

// A FASTA reference of chr1 (100000 bases) with its .fai.
void make_reference(const std::string& path) {
    std::string text = ">chr1\n";
    uint32_t state = 99;
    for (int line = 0; line < 1250; ++line) {
        for (int k = 0; k < 80; ++k) {
            state = state * 1103515245u + 12345u;
            text += "ACGT"[(state >> 16) & 3];
        }
        text += '\n';
    }
    write_file(path, text);
    ASSERT_EQ(std::system(("samtools faidx '" + path + "'").c_str()), 0);
}

void make_cram(const std::string& bam, const std::string& reference, const std::string& cram) {
    const std::string command =
        "samtools view -C -T '" + reference + "' -o '" + cram + "' '" + bam + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

// The data of gzip members one after another (a BGZF file's blocks).
std::string gunzip_members(const std::string& bytes) {
    std::string out;
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK) return out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    char buffer[65536];
    while (stream.avail_in > 0) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        const int status = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
        if (status == Z_STREAM_END) {
            inflateReset(&stream);
        } else if (status != Z_OK) {
            break;
        }
    }
    inflateEnd(&stream);
    return out;
}

// The program's arguments with the options before them.
program_result run_with_options(const program_under_test& program,
                                const std::vector<std::string>& options, const std::string& sites,
                                const std::string& list, const std::string& count,
                                const std::string& prefix) {
    program_under_test with = program;
    with.options.insert(with.options.end(), options.begin(), options.end());
    return run_with(with, sites, list, count, "100", prefix);
}

}  // namespace

// CRAM copies read like the BAM files, with the reference given either way
// or found through the header; without it the run stops at once.
TEST(cram_files, give_the_result_of_their_bam_files) {
    scratch_dir dir;
    const example_run example(dir);
    make_reference(dir.file("ref.fa"));
    make_cram(dir.file("s0.bam"), dir.file("ref.fa"), dir.file("s0.cram"));
    make_cram(dir.file("s1.bam"), dir.file("ref.fa"), dir.file("s1.cram"));
    const std::string crams = dir.file("s0.cram") + " " + dir.file("s1.cram");
    const std::string mixed = dir.file("s0.bam") + " " + dir.file("s1.cram");
    for (const auto& base : programs_under_test())
    for (const auto& program : with_thread_counts(base)) {
        SCOPED_TRACE(program.name);
        const std::vector<std::vector<std::string>> ways{
            {"--reference", dir.file("ref.fa")}, {"-T", dir.file("ref.fa")},
            {"--reference=" + dir.file("ref.fa")}, {}};
        for (const auto& options : ways) {
            for (const auto& list : {crams, mixed}) {
                SCOPED_TRACE((options.empty() ? std::string("through the header") : options[0]) +
                             " " + list);
                const program_result result = run_with_options(program, options, example.sites,
                                                               list, "2", dir.file("out"));
                EXPECT_EQ(result.status, 0);
                EXPECT_EQ(result.err, "");
                EXPECT_EQ(result.out, example_listing);
                EXPECT_EQ(read_file(dir.file("out.gen")), example_gen);
            }
        }
    }
    // The header's UR names ref.fa; moved away, nothing finds it.
    ASSERT_EQ(std::rename(dir.file("ref.fa").c_str(), dir.file("moved.fa").c_str()), 0);
    std::remove(dir.file("ref.fa.fai").c_str());
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        const auto start = std::chrono::steady_clock::now();
        const program_result result =
            run_with(program, example.sites, mixed, "2", "100", dir.file("out"));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, dir.file("s1.cram") +
                                  ": reference sequence not found (give it with --reference)\n"
                                  "Could not read input BAM file.\n");
        EXPECT_EQ(result.out, "");
        const program_result given = run_with_options(program, {"-T", dir.file("moved.fa")},
                                                      example.sites, mixed, "2", dir.file("out"));
        EXPECT_EQ(given.status, 0) << given.err;
        EXPECT_EQ(given.out, example_listing);
        // Found in the library's cache folder: REF_CACHE, or without it the
        // one under $HOME (REF_PATH empty counts as not set).
        const std::string cache = dir.file("home/.cache/hts-ref");
        const std::string fill =
            "samtools dict '" + dir.file("moved.fa") + "' | awk -F'\\t' '/^@SQ/ { for (i = 2; i <= NF; i++) "
            "{ if ($i ~ /^SN:/) n = substr($i, 4); if ($i ~ /^M5:/) m = substr($i, 4) } print n, m }' | "
            "while read n m; do d='" + cache + "'/$(echo $m | cut -c1-2)/$(echo $m | cut -c3-4); mkdir -p $d; "
            "samtools faidx '" + dir.file("moved.fa") + "' $n | grep -v '>' | tr -d '\\n' | tr a-z A-Z > $d/$(echo $m | cut -c5-); done";
        ASSERT_EQ(std::system(fill.c_str()), 0);
        for (const std::vector<std::string>& environment :
             {std::vector<std::string>{"-u", "REF_CACHE", "-u", "REF_PATH", "XDG_CACHE_HOME=", "HOME=" + dir.file("home")},
              std::vector<std::string>{"REF_PATH=", "REF_CACHE=" + cache + "/%2s/%2s/%s", "HOME=/nonexistent"}}) {
            std::vector<std::string> arguments = environment;
            arguments.insert(arguments.end(), {program.binary, example.sites, mixed, "2", "100", dir.file("out")});
            if (program.binary == BLOCKPHASE_BINARY) arguments.push_back("3");
            const program_result cached = run_binary("/usr/bin/env", arguments);
            EXPECT_EQ(cached.status, 0) << environment[0] << ": " << cached.err;
            EXPECT_EQ(cached.out, example_listing) << environment[0];
        }
        // Another reference given: its chr1 is not the file's.
        write_file(dir.file("other.fa"), ">chr1\n" + std::string(100000, 'A') + "\n");
        const program_result other = run_with_options(program, {"-T", dir.file("other.fa")},
                                                      example.sites, mixed, "2", dir.file("out"));
        EXPECT_EQ(other.status, 1);
        EXPECT_EQ(other.err, dir.file("s1.cram") + ": reference sequence not found in " +
                                 dir.file("other.fa") +
                                 " (or not the one the file was made with)\nCould not read input BAM file.\n");
    }
}

// Bases given as '=' where they match the reference (samtools calmd -e)
// are warned about in both programs, once per file, by its path as given.
TEST(bam_files, bases_given_as_the_reference_are_warned_about) {
    scratch_dir dir;
    const example_run example(dir);
    make_reference(dir.file("ref.fa"));
    const std::string equals = dir.file("equals.bam");
    ASSERT_EQ(std::system(("samtools calmd -e -b '" + dir.file("s1.bam") + "' '" + dir.file("ref.fa") + "' > '" +
                           equals + "' 2>/dev/null")
                              .c_str()),
              0);
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        const program_result result =
            run_with(program, example.sites, dir.file("s0.bam") + " " + equals, "2", "100", dir.file("out"));
        EXPECT_EQ(result.status, 0);
        // First, and once (the warning that no read was counted may follow).
        const std::string warning = "Warning: input BAM file " + equals +
                                    " gives bases as '=' (the reference's base, as samtools calmd -e writes "
                                    "them); they are not read as bases, and lines may be wrong.\n";
        EXPECT_EQ(result.err.rfind(warning, 0), 0u) << result.err;
        EXPECT_EQ(result.err.find(warning, 1), std::string::npos) << result.err;
    }
}

namespace {

// Two CRAM samples of random read pairs over chr1 and chr2 (100000 bases
// each), in containers of 200 reads with their .crai, large enough that the
// runs jump over containers; the BAM copies beside them.
void make_jumping_crams(const scratch_dir& dir) {
    std::string reference;
    uint32_t state = 5;
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7fff;
    };
    std::string bases[2];
    for (int chromosome = 0; chromosome < 2; ++chromosome) {
        reference += chromosome ? ">chr2\n" : ">chr1\n";
        for (int line = 0; line < 1250; ++line) {
            for (int k = 0; k < 80; ++k) bases[chromosome] += "ACGT"[next() & 3];
            reference += bases[chromosome].substr(bases[chromosome].size() - 80) + '\n';
        }
    }
    write_file(dir.file("ref.fa"), reference);
    ASSERT_EQ(std::system(("samtools faidx '" + dir.file("ref.fa") + "'").c_str()), 0);
    for (int sample = 0; sample < 2; ++sample) {
        std::vector<std::pair<int, std::string>> reads;
        for (int chromosome = 0; chromosome < 2; ++chromosome) {
            std::vector<std::pair<int, std::string>> placed;  // position, sequence
            for (int i = 0; i < 40000; ++i) {
                // Half the reads show the reference, half another letter at every base
                // (in the second sample, at every other base).
                // A second mate 50 bases past its first (before it, at the end).
                const int drawn = 1 + static_cast<int>(next() % 99800);
                const int first = i % 2 ? placed.back().first : 0;
                const int position = i % 2 == 0 ? drawn : first + (first + 50 <= 99800 ? 50 : -50);
                std::string sequence = bases[chromosome].substr(static_cast<size_t>(position - 1), 100);
                if (next() % 2)
                    for (int k = 0; k < 100; ++k)
                        if (sample == 0 || (position + k) % 2 == 0)
                            sequence[static_cast<size_t>(k)] =
                                "ACGT"[(std::string("ACGT").find(sequence[static_cast<size_t>(k)]) + 1) % 4];
                placed.emplace_back(position, std::move(sequence));
            }
            // Each record says where its mate lies, as aligners write it, which a
            // program that waits for mates reads (a CRAM file stores it apart).
            for (int i = 0; i < 40000; ++i) {
                const int position = placed[static_cast<size_t>(i)].first;
                reads.emplace_back(chromosome * 1000000 + position,
                                   sam_record("s" + std::to_string(sample) + "r" + std::to_string(i / 2) +
                                                  "c" + std::to_string(chromosome),
                                              i % 2 ? 67 : 131, chromosome ? "chr2" : "chr1",
                                              position, "100M", placed[static_cast<size_t>(i)].second,
                                              placed[static_cast<size_t>(i ^ 1)].first));
            }
        }
        std::sort(reads.begin(), reads.end());
        std::string sam = sam_header({"chr1", "chr2"});
        for (const auto& read : reads) sam += read.second;
        const std::string stem = dir.file("j" + std::to_string(sample));
        make_bam(stem + ".bam", sam);
        const std::string command =
            "samtools view -C -T '" + dir.file("ref.fa") +
            "' --output-fmt-option seqs_per_slice=200 -o '" + stem + ".cram' '" + stem +
            ".bam' 2>/dev/null && samtools index '" + stem + ".cram'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
}

}  // namespace

// Both programs give the same bytes from CRAM files with and without their
// .crai as from the BAM copies; an index of another file is warned about
// and changes nothing.
TEST(cram_files, give_the_result_of_their_bam_files_with_their_index) {
    scratch_dir dir;
    make_jumping_crams(dir);
    std::string sites = "#CHROM\tPOS\tID\n";
    for (const char* name : {"chr1", "chr2"})
        for (int site = 3000; site < 99000; site += 40000)
            for (int step : {0, 17, 60})
                sites += std::string(name) + "\t" + std::to_string(site + step) + "\ts\n";
    write_file(dir.file("sites.vcf"), sites);
    const std::string bams = dir.file("j0.bam") + " " + dir.file("j1.bam");
    const std::string crams = dir.file("j0.cram") + " " + dir.file("j1.cram");
    const std::vector<std::string> reference{"-T", dir.file("ref.fa")};
    for (const auto& base : programs_under_test())
    for (const auto& program : with_thread_counts(base)) {
        SCOPED_TRACE(program.name);
        const program_result expected =
            run_with_options(program, {}, dir.file("sites.vcf"), bams, "2", dir.file("bam"));
        ASSERT_EQ(expected.status, 0) << expected.err;
        EXPECT_NE(expected.out, "");
        const std::string expected_gen = read_file(dir.file("bam.gen"));
        const program_result indexed = run_with_options(program, reference, dir.file("sites.vcf"),
                                                        crams, "2", dir.file("indexed"));
        EXPECT_EQ(indexed.status, 0);
        EXPECT_EQ(indexed.err, "");
        EXPECT_EQ(indexed.out, expected.out);
        EXPECT_EQ(read_file(dir.file("indexed.gen")), expected_gen);
        // j1's index beside j0: it does not fit.
        const std::string own = read_file(dir.file("j0.cram.crai"));
        write_file(dir.file("j0.cram.crai"), read_file(dir.file("j1.cram.crai")));
        const program_result other = run_with_options(program, reference, dir.file("sites.vcf"),
                                                      crams, "2", dir.file("other"));
        write_file(dir.file("j0.cram.crai"), own);
        EXPECT_EQ(other.status, 0);
        EXPECT_EQ(other.err, "Warning: index file " + dir.file("j0.cram.crai") +
                                 " does not fit its BAM file; it is not used.\n");
        EXPECT_EQ(other.out, expected.out);
        EXPECT_EQ(read_file(dir.file("other.gen")), expected_gen);
        std::remove(dir.file("j0.cram.crai").c_str());
        std::remove(dir.file("j1.cram.crai").c_str());
        const program_result plain = run_with_options(program, reference, dir.file("sites.vcf"),
                                                      crams, "2", dir.file("plain"));
        write_file(dir.file("j0.cram.crai"), own);
        ASSERT_EQ(std::system(("samtools index '" + dir.file("j1.cram") + "'").c_str()), 0);
        EXPECT_EQ(plain.status, 0);
        EXPECT_EQ(plain.err, "");
        EXPECT_EQ(plain.out, expected.out);
        EXPECT_EQ(read_file(dir.file("plain.gen")), expected_gen);
    }
}

// Read as linkphase reads them (which waits for mates), the records of a
// CRAM file tell where their mates lie as those of its BAM copy do.
TEST(cram_files, tell_where_the_mates_lie_as_their_bam_files_do) {
    scratch_dir dir;
    make_jumping_crams(dir);
    struct reading_as_linkphase {
        explicit reading_as_linkphase(const std::string& reference) {
            phasing::set_up_reading({reference, true, true});
        }
        ~reading_as_linkphase() { phasing::set_up_reading({}); }
    } reading(dir.file("ref.fa"));
    std::vector<phasing::scheduled_query> queries;
    for (int32_t chromosome = 0; chromosome < 2; ++chromosome)
        for (int32_t site = 500; site < 99000; site += 7000)
            queries.push_back({static_cast<uint8_t>(queries.size() % 4), chromosome, site, false});
    const auto mates = [&](const std::string& path) {
        auto stream = open_path_stream(path, queries, false);
        std::vector<std::string> seen;
        phasing::aligned_reads alignments;
        for (const auto& query : queries) {
            phasing::next_query_result(*stream, query.ref_id, query.site, alignments);
            for (const auto& a : alignments)
                seen.push_back(a->name + " " + std::to_string(a->mate_ref_id) + ":" +
                               std::to_string(a->mate_position));
        }
        return seen;
    };
    const std::vector<std::string> expected = mates(dir.file("j0.bam"));
    EXPECT_GT(expected.size(), 200u);
    EXPECT_EQ(mates(dir.file("j0.cram")), expected);
}

// Headers that are sound enough to read now open: a @PG tag of two
// letters, an @HD line without VN. Headers whose counts or lengths are
// absurd fail at once with a reason.
TEST(bam_headers, that_used_to_be_rejected_open_and_absurd_ones_fail_at_once) {
    scratch_dir dir;
    const example_run example(dir);
    const std::string references = "@SQ\tSN:chr1\tLN:100000\n";
    auto le32 = [](uint32_t value) {
        std::string bytes;
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
        return bytes;
    };
    // A @PG line with a bare two-letter tag, put into the BAM file's header
    // text, which samtools would not write.
    make_bam(dir.file("plain.bam"), sam_header({"chr1"}) + sample1_records());
    const std::string raw = gunzip_members(read_file(dir.file("plain.bam")));
    const uint32_t old_length = static_cast<uint8_t>(raw[4]) | static_cast<uint8_t>(raw[5]) << 8;
    const std::string header_text = raw.substr(8, old_length) + "@PG\tID:x\tCL\n";
    write_file(dir.file("short_tag.bam"),
               bgzip_text("BAM\1" + le32(static_cast<uint32_t>(header_text.size())) + header_text +
                              raw.substr(8 + old_length),
                          65280));
    make_bam(dir.file("no_version.bam"), "@HD\tSO:coordinate\n" + references + sample1_records());
    write_file(dir.file("many_references.bam"),
               bgzip_text("BAM\1" + le32(0) + le32(2000000000) + le32(5) + "chr1" + '\0', 65280));
    write_file(dir.file("long_name.bam"),
               bgzip_text("BAM\1" + le32(0) + le32(1) + le32(2000000000) + "chr1", 65280));
    write_file(dir.file("long_text.bam"), bgzip_text("BAM\1" + le32(4000000000u) + "@HD", 65280));
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        for (const char* name : {"short_tag.bam", "no_version.bam"}) {
            SCOPED_TRACE(name);
            const program_result result = run_with(
                program, example.sites, dir.file("s0.bam") + " " + dir.file(name), "2", "100",
                dir.file("out"));
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.err, "");
            EXPECT_EQ(result.out, example_listing);
        }
        const std::pair<const char*, const char*> absurd[] = {
            {"many_references.bam", "damaged header (reference count)"},
            {"long_name.bam", "damaged header (reference name length)"},
            {"long_text.bam", "file ends inside the header"},
        };
        for (const auto& [name, reason] : absurd) {
            SCOPED_TRACE(name);
            const auto start = std::chrono::steady_clock::now();
            const program_result result = run_with(
                program, example.sites, dir.file("s0.bam") + " " + dir.file(name), "2", "100",
                dir.file("fault"));
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
            expect_start_up_fault(result, dir.file("fault.gen"),
                                  dir.file(name) + ": " + reason + "\nCould not open input BAM file.");
        }
    }
}

// Records out of coordinate order in a file whose header claims no order:
// found while reading, warned about once per file.
TEST(bam_record_order, out_of_order_records_are_warned_about_once_per_file) {
    scratch_dir dir;
    const example_run example(dir);
    // Two reads before the site in the wrong order, then the sample's reads,
    // under a header without @HD.
    const std::string text = "@SQ\tSN:chr1\tLN:100000\n" +
                             sam_record("x1", 67, "chr1", 1200, "20M", std::string(20, 'A')) +
                             sam_record("x2", 67, "chr1", 1000, "20M", std::string(20, 'A')) +
                             sample1_records();
    write_file(dir.file("reversed.sam"), text);
    ASSERT_EQ(std::system(("samtools view -b -o '" + dir.file("reversed.bam") + "' '" +
                           dir.file("reversed.sam") + "'")
                              .c_str()),
              0);
    const std::string warning = "Warning: input BAM file " + dir.file("reversed.bam") +
                                " is not sorted by coordinate; reads may be missed.\n";
    for (const auto& base : programs_under_test())
    for (const auto& program : with_thread_counts(base)) {
        SCOPED_TRACE(program.name);
        const program_result result =
            run_with(program, example.sites, dir.file("s0.bam") + " " + dir.file("reversed.bam"),
                     "2", "100", dir.file("out"));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, warning);
        // Both samples the same file: one warning for each.
        const program_result twice = run_with(
            program, example.sites, dir.file("reversed.bam") + " " + dir.file("reversed.bam"), "2",
            "100", dir.file("out"));
        EXPECT_EQ(twice.status, 0);
        EXPECT_EQ(twice.err, warning + warning);
    }
}

// One open file per sample: 1,000 samples run under a limit of 1024 open
// files with the output of an unlimited run; under a lower limit the file
// that could not be opened is named with the system's reason.
// Files whose headers name the same references share one table of them
// (a header of many references takes several times its size in each copy),
// whatever their other lines; a file with other references has its own.
TEST(many_samples, with_one_header_share_its_names) {
    scratch_dir dir;
    const example_run example(dir);
    make_bam(dir.file("two.bam"), sam_header({"chr1", "chr2"}) + "@RG\tID:g\tSM:two\n" + sample0_records());
    const auto first = phasing::open_sample_file(dir.file("s0.bam"));
    const auto second = phasing::open_sample_file(dir.file("s1.bam"));
    const auto other = phasing::open_sample_file(dir.file("two.bam"));
    EXPECT_EQ(&phasing::reference_ids(*first), &phasing::reference_ids(*second));
    EXPECT_EQ(phasing::read_group_text(*first), "");
    EXPECT_EQ(phasing::read_group_text(*other), "@RG\tID:g\tSM:two\n");
    EXPECT_NE(&phasing::reference_ids(*first), &phasing::reference_ids(*other));
    EXPECT_EQ(phasing::reference_ids(*other).at("chr2"), 1);
    EXPECT_EQ(phasing::reference_ids(*first).count("chr2"), 0u);
}

TEST(many_samples, run_under_the_common_limit_of_open_files) {
    scratch_dir dir;
    const example_run example(dir);
    std::string list;
    for (int s = 0; s < 1000; ++s) {
        const std::string name = dir.file("sample" + std::to_string(s) + ".bam");
        ASSERT_EQ(symlink(dir.file(s % 2 == 0 ? "s0.bam" : "s1.bam").c_str(), name.c_str()), 0);
        list += name + " ";
    }
    for (const auto& program : programs_under_test()) {
        SCOPED_TRACE(program.name);
        auto limited = [&](const std::string& limit, const std::string& prefix) {
            std::vector<std::string> arguments{"-c", "ulimit -n " + limit + " && exec \"$0\" \"$@\"",
                                               program.binary, example.sites, list, "1000", "100",
                                               dir.file(prefix)};
            arguments.insert(arguments.end(), program.extra_arguments.begin(),
                             program.extra_arguments.end());
            return run_binary("/bin/sh", arguments);
        };
        const program_result free = run_with(program, example.sites, list, "1000", "100",
                                             dir.file("free"));
        ASSERT_EQ(free.status, 0) << free.err;
        EXPECT_NE(free.out, "");
        const program_result common = limited("1024", "common");
        EXPECT_EQ(common.status, 0) << common.err;
        EXPECT_EQ(common.err, free.err);
        EXPECT_EQ(common.out, free.out);
        EXPECT_EQ(read_file(dir.file("common.gen")), read_file(dir.file("free.gen")));
        const program_result low = limited("300", "low");
        EXPECT_EQ(low.status, 1);
        const std::string message = ": Too many open files\nCould not open input BAM file.\n";
        ASSERT_GT(low.err.size(), message.size());
        EXPECT_EQ(low.err.compare(low.err.size() - message.size(), message.size(), message), 0)
            << low.err;
        EXPECT_EQ(low.err.compare(0, dir.path.size() + 7, dir.path + "/sample"), 0) << low.err;
    }
}
