// The programs collect and judge a chromosome stretch by stretch, letting
// reads go early; here their output is held against runs that keep every
// read and table until the chromosome (linkphase) or the run (blockphase)
// ends, built from the whole-chromosome functions, on random read sets with
// the awkward cases: mates unmapped, far away or on another chromosome, names
// used twice, extra alignments of a read, mate fields that lie, sites that go
// back or repeat, chromosomes out of header order or unknown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>

#include "block_collection.h"
#include "block_stage.h"
#include "block_reads.h"
#include "block_walk.h"
#include "chromosome_stages.h"
#include "long_range.h"
#include "pair_walk.h"
#include "program_run.h"
#include "reads/query_stream.h"
#include "read_collection.h"
#include "result_table.h"
#include "run_start.h"
#include "run_summary.h"
#include "sample_names.h"
#include "whole_chromosome_collection.h"

using namespace phasing;
using namespace linkphase;

namespace {

// The seeds a comparison runs: `count` from `first`. For a longer soak by
// hand, STREAMED_RUN_SEEDS=BASE:COUNT runs COUNT seeds from first + BASE
// instead, and only the comparisons count: the checks that the suite's
// own cases show what they are made for (keys that pass, reads that come
// back) do not hold for every seed.
struct seed_range {
    unsigned first = 0;
    unsigned end = 0;
    bool soak = false;
};

seed_range seeds(unsigned first, unsigned count) {
    const char* given = std::getenv("STREAMED_RUN_SEEDS");
    unsigned base = 0, many = 0;
    char colon = 0;
    std::istringstream text(given ? given : "");
    if (!(text >> base >> colon >> many) || colon != ':' || many == 0)
        return {first, first + count, false};
    return {first + base, first + base + many, true};
}

struct run_output {
    std::string gen;
    std::string listing;
    std::string summary;  // without its elapsed time
    std::string table;
};

// The summary's lines before the elapsed time.
std::string summary_lines(const std::string& text, const std::string& program) {
    const size_t start = text.find(program + " summary:");
    if (start == std::string::npos) return std::string();
    const size_t end = text.find("  elapsed time:", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The summary and table a run starts with, as the programs open them.
struct run_report {
    run_summary summary;
    result_table table;
    run_report(const std::string& program, const run_start& run, const read_filter& filter,
               const std::vector<std::string>& stages, const std::string& table_path)
        : summary(start_summary(program, run, filter, run_sample_names(run), stages)) {
        open_result_table(table, table_path, summary.names, run.sites.chromosome_names,
                          input_paths(run), {&run.output, &run.part_file});
    }
    void add(const char* stage, const char* label, const stage_record& record) {
        add_stage_counts(summary_stage(summary, label), record.counts);
        write_table_rows(table, stage, record, summary.names);
    }
};

// linkphase as it ran with whole chromosomes: every read and table kept
// until the chromosome ends, then the pair and link stages over all of it.
run_output whole_chromosome_linkphase(const std::vector<std::string>& arguments,
                                      const read_filter& filter) {
    run_start run;
    start_run(run, arguments, 5);
    run_report report("linkphase", run, filter, {"pairs", "links"}, arguments[4] + ".table");
    const size_t n = static_cast<size_t>(run.bam_count);
    ref_name_map ref_names;
    for (size_t c = 0; c < run.sites.chromosome_names.size(); ++c)
        ref_names[run.reference_ids[c]] = run.sites.chromosome_names[c];
    const auto plan = plan_site_pairs(run);
    auto queries = std::make_shared<std::vector<scheduled_query>>();
    for (const auto& pairs : plan)
        for (const auto& pair : pairs)
            if (pair.queried) queries->push_back({pair.pool, pair.ref_id, pair.first});
    auto streams = open_sample_streams(run.files, n, queries, 1);
    run_output out;
    for (const auto& pairs : plan) {
        if (pairs.empty()) continue;
        sample_tables pair_counts(n);
        sample_tables link_counts(n);
        std::vector<site_pileup_map> pileups(n);
        for (size_t s = 0; s < n; ++s) {
            chromosome_reads reads;
            for (const auto& pair : pairs)
                pair_counts[s][pair_key(run.sites, pair)] =
                    pair.queried ? collect_haplotype(*streams[s], pair.ref_id, pair.first,
                                                     pair.second, run.max_distance, reads,
                                                     pileups[s], ref_names,
                                                     &report.summary.samples[s])
                                 : placeholder_tally();
            link_counts[s] = get_long_range(reads, ref_names);
            for (const auto& link : link_counts[s])
                report.summary.samples[s].counts.link_counted += tally_reads(link.second);
        }
        stage_record pairs_record;
        out.listing += pair_stage(pair_counts, run.output, &pairs_record);
        report.add("pair", "pairs", pairs_record);
        stage_record links_record;
        out.listing += link_stage(link_counts, pileups, run.output, &links_record);
        report.add("link", "links", links_record);
    }
    close_result_table(report.table);
    close_output_file(run.output);
    out.gen = read_file(arguments[4] + ".gen");
    out.summary = summary_lines(summary_text(report.summary, 0), "linkphase");
    out.table = read_file(arguments[4] + ".table");
    return out;
}

// blockphase as it ran with whole-run tables: every block of every sample
// tallied (sample 0 first, as later samples read its shortened blocks), then
// the block stage over all of them.
run_output whole_run_blockphase(const std::vector<std::string>& arguments,
                                const read_filter& filter) {
    run_start run;
    start_run(run, arguments, 6);
    run_report report("blockphase", run, filter, {"blocks"}, arguments[4] + ".table");
    const int32_t max_block_sites = extra_number_argument(run, 5);
    std::vector<blockphase::collected_block> blocks;
    blockphase::walk_blocks(
        run.sites, [&](int64_t site) { return site_reference_id(run, site); }, run.max_distance,
        max_block_sites, [&](blockphase::collected_block& block) { blocks.push_back(block); });
    auto queries = std::make_shared<std::vector<scheduled_query>>();
    for (const auto& block : blocks)
        if (blockphase::queries_a_reader(block.ref_id, block.positions))
            queries->push_back({static_cast<uint8_t>(block.pool), block.ref_id, block.positions.front()});
    const size_t n = static_cast<size_t>(run.bam_count);
    auto streams = open_sample_streams(run.files, n, queries, 1);
    sample_tables block_counts(n);
    for (size_t s = 0; s < n; ++s)
        for (auto& block : blocks) {
            std::vector<int32_t> copy = block.positions;
            std::vector<int32_t>& positions = s == 0 ? block.positions : copy;
            block_counts[s][block.key] = blockphase::collect_haplotype(
                *streams[s], block.ref_id, positions, run.max_distance, static_cast<int32_t>(s),
                &report.summary.samples[s]);
        }
    run_output out;
    stage_record record;
    out.listing = blockphase::block_stage(block_counts, run.output, &record);
    report.add("block", "blocks", record);
    close_result_table(report.table);
    close_output_file(run.output);
    out.gen = read_file(arguments[4] + ".gen");
    out.summary = summary_lines(summary_text(report.summary, 0), "blockphase");
    out.table = read_file(arguments[4] + ".table");
    return out;
}

// A random read set for three samples over chrA, chrB and chrC (header
// order), haplotypes changing by a letter from sample to sample so that some
// keys pass, and a sites file over them.
struct random_run {
    std::mt19937 random;
    std::vector<int> variants;              // chrA positions that carry letters
    std::vector<std::string> haplotypes[2];  // per haplotype, letters by variant
    explicit random_run(unsigned seed) : random(seed) {}

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    bool chance(int percent) { return pick(1, 100) <= percent; }

    std::string read_bases(int start, int haplotype) {
        std::string bases(100, 'A');
        for (size_t v = 0; v < variants.size(); ++v) {
            const int index = variants[v] - start;
            if (index >= 0 && index < 100)
                bases[static_cast<size_t>(index)] = haplotypes[haplotype][v][0];
        }
        if (chance(3)) bases[static_cast<size_t>(pick(0, 99))] = "ACGTN"[pick(0, 4)];
        return bases;
    }

    static std::string record(const std::string& name, int flag, const std::string& chromosome,
                              int position, const std::string& cigar, const std::string& mate_ref,
                              int mate_position, const std::string& bases) {
        return name + "\t" + std::to_string(flag) + "\t" + chromosome + "\t" +
               std::to_string(position) + "\t60\t" + cigar + "\t" + mate_ref + "\t" +
               std::to_string(mate_position) + "\t0\t" + bases + "\t*\n";
    }

    // Odd shapes only outside the busy stretch, where they would turn keys away.
    std::string cigar(int start) {
        if (start < 2600) return "100M";
        const int shape = pick(1, 8);
        if (shape == 1) return "50M1I49M";
        if (shape == 2) return "50M2D50M";
        if (shape == 3) return "10S90M";
        return "100M";
    }

    std::string sample_sam(size_t sample) {
        // Each sample after the first changes one letter of one haplotype.
        if (sample > 0) {
            const size_t v = static_cast<size_t>(pick(0, static_cast<int>(variants.size()) - 1));
            haplotypes[pick(0, 1)][v] = std::string(1, "ACGT"[pick(0, 3)]);
        }
        std::string sam = "@HD\tVN:1.6\tSO:coordinate\n";
        for (const char* name : {"chrA", "chrB", "chrC"}) sam += std::string("@SQ\tSN:") + name + "\tLN:100000\n";
        std::vector<std::string> names;
        const int pairs = pick(700, 1000);
        for (int k = 0; k < pairs; ++k) {
            std::string name = "s" + std::to_string(sample) + "_r" + std::to_string(k);
            if (!names.empty() && chance(4)) name = names[static_cast<size_t>(pick(0, static_cast<int>(names.size()) - 1))];
            names.push_back(name);
            // Most pairs in the busy stretch, the rest spread far along.
            const int start = chance(75) ? pick(900, 2500) : pick(2500, 90000);
            const int haplotype = pick(0, 1);
            int mate_start = start + pick(150, 350);
            std::string mate_chromosome = "chrA";
            if (chance(4)) mate_start = start + pick(5000, 40000);
            if (chance(3)) mate_start = start - pick(100, 3000);
            if (mate_start < 1) mate_start = 1;
            if (chance(3)) mate_chromosome = "chrB";
            const bool mate_unmapped = chance(4);
            const bool lies = chance(4);
            const std::string mate_ref = mate_chromosome == "chrA" ? "=" : mate_chromosome;
            const int first_flag = 0x1 | 0x40 | (mate_unmapped ? 0x8 : 0) | (chance(50) ? 0x10 : 0);
            const int second_flag = 0x1 | 0x80 | (mate_unmapped ? 0x4 : 0);
            sam += record(name, first_flag, "chrA", start, cigar(start), mate_unmapped ? "=" : mate_ref,
                          mate_unmapped ? start : (lies ? pick(1, 90000) : mate_start),
                          read_bases(start, haplotype));
            if (mate_unmapped)
                sam += record(name, second_flag, "chrA", start, "*", "=", start, read_bases(start, haplotype));
            else
                sam += record(name, second_flag, mate_chromosome, mate_start, cigar(mate_start),
                              mate_chromosome == "chrA" ? "=" : "chrA",
                              lies ? pick(1, 90000) : start, read_bases(mate_start, haplotype));
            // Another alignment of the first mate elsewhere on the chromosome.
            if (chance(3)) {
                const int elsewhere = pick(900, 90000);
                sam += record(name, 0x1 | 0x40 | 0x800, "chrA", elsewhere, "100M", mate_ref,
                              mate_start, read_bases(elsewhere, haplotype));
            }
            // A secondary alignment without bases just after the first mate,
            // as aligners write them: it shows nothing and hides nothing.
            if (chance(4))
                sam += record(name, 0x1 | 0x40 | 0x100, "chrA", start + pick(1, 20), "100M", mate_ref,
                              mate_start, "*");
            if (chance(5)) {
                const int there = pick(900, 9000);
                sam += record("c" + name, 0x1 | 0x40, "chrC", there, "100M", "=", there + 300,
                              read_bases(there, haplotype));
                sam += record("c" + name, 0x1 | 0x80, "chrC", there + 300, "100M", "=", there,
                              read_bases(there + 300, haplotype));
            }
        }
        return sam;
    }

    void choose_variants() {
        for (int position = 1000; position < 2500; position += pick(15, 60)) variants.push_back(position);
        for (int h = 0; h < 2; ++h)
            for (size_t v = 0; v < variants.size(); ++v)
                haplotypes[h].push_back(std::string(1, "ACGT"[pick(0, 3)]));
    }

    // With `file_order`, every site comes after the one before in the BAM
    // files' order, as in most users' sites files.
    std::string sites(bool file_order = false) {
        std::string text = "#CHROM\tPOS\n";
        if (chance(50)) text += "chrZ\t1500\nchrZ\t1520\n";
        int last = 0;
        for (const int position : variants) {
            text += "chrA\t" + std::to_string(position) + "\n";
            if (chance(5)) text += "chrA\t" + std::to_string(position) + "\n";    // again
            if (!file_order && chance(5))
                text += "chrA\t" + std::to_string(last + pick(-50, 50)) + "\n";  // back
            last = position;
        }
        for (int position = 2500; position < 90000; position += pick(20, 120))
            text += "chrA\t" + std::to_string(position) + "\n";
        if (file_order) text += "chrB\t500\nchrB\t520\n";
        // Else chrB after chrC, though the header has them the other way round.
        for (int position = 1000; position < 9000; position += pick(20, 300))
            text += "chrC\t" + std::to_string(position) + "\n";
        if (!file_order) text += "chrB\t500\nchrB\t520\n";
        if (!file_order && chance(30)) text += "chrA\t2000\nchrA\t2010\n";  // comes back: not walked
        return text;
    }
};

struct comparison_case {
    scratch_dir dir;
    std::vector<std::string> bams;
    std::string bam_list;
};

void make_case(comparison_case& c, random_run& data, bool index, bool file_order = false) {
    data.choose_variants();
    for (size_t s = 0; s < 3; ++s) {
        c.bams.push_back(c.dir.file("s" + std::to_string(s) + ".bam"));
        make_bam(c.bams.back(), data.sample_sam(s), index);
    }
    c.bam_list = c.bams[0] + " " + c.bams[1] + " " + c.bams[2];
    write_file(c.dir.file("sites.vcf"), data.sites(file_order));
}

// A program's run of a case (prefix "out", with --summary and --table
// out.table) gave what the whole run gave.
void expect_whole_run_output(const program_result& result, const run_output& expected,
                             const comparison_case& c, const std::string& program, unsigned seed,
                             const char* threads) {
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, expected.listing) << "seed " << seed << " threads " << threads;
    EXPECT_EQ(read_file(c.dir.file("out.gen")), expected.gen)
        << "seed " << seed << " threads " << threads;
    EXPECT_EQ(summary_lines(result.err, program), expected.summary) << "seed " << seed;
    EXPECT_EQ(read_file(c.dir.file("out.table")), expected.table) << "seed " << seed;
}

}  // namespace

TEST(streamed_run, linkphase_matches_whole_chromosome_collection) {
    size_t lines = 0;
    const seed_range range = seeds(1, 8);
    for (unsigned seed = range.first; seed < range.end; ++seed) {
        random_run data(seed);
        comparison_case c;
        make_case(c, data, seed % 2 == 0, seed % 4 < 2);
        const std::string max_distance = seed % 3 == 0 ? "300" : "500";
        // Some runs leave reverse-strand reads out, which the reads that come
        // back must then skip as well.
        read_filter filter;
        if (seed % 4 == 1) filter.exclude_flags = 0x10;
        const run_output expected = whole_chromosome_linkphase(
            {c.dir.file("sites.vcf"), c.bam_list, "3", max_distance, c.dir.file("whole")}, filter);
        lines += static_cast<size_t>(std::count(expected.gen.begin(), expected.gen.end(), '\n'));
        // With an index and the sites in the files' order, on 3 and 8
        // threads, the pairs are taken from shares of the files. Else, on 8
        // threads, each sample's results are taken and entered on two
        // threads, a stretch apart; on 1 and 3, pair by pair.
        for (const char* threads : {"1", "3", "8"}) {
            std::vector<std::string> arguments{"--threads", threads, "--summary", "--table",
                                               c.dir.file("out.table")};
            if (filter.exclude_flags) arguments.insert(arguments.end(), {"--exclude-flags", "16"});
            arguments.insert(arguments.end(), {c.dir.file("sites.vcf"), c.bam_list, "3",
                                               max_distance, c.dir.file("out")});
            const auto result = run_binary(LINKPHASE_BINARY, arguments);
            expect_whole_run_output(result, expected, c, "linkphase", seed, threads);
        }
    }
    // The cases are worth little unless some keys pass.
    if (!range.soak) {
        EXPECT_GT(lines, 20u);
    }
}

// The read set of chrA moved to chrB (chrA and chrB swapped in every
// record), with a few plain pairs and sites on chrA before it: reads come
// back on chrB, the second chromosome. On 3 and 8 threads, from shares, such
// a read is looked for from where chrB's first run starts, not from the
// start of the file.
TEST(streamed_run, linkphase_reads_a_later_chromosome_again_from_its_start) {
    const auto swapped = [](const std::string& sam) {
        std::string out;
        std::istringstream lines(sam);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.empty() || line[0] == '@') continue;
            std::vector<std::string> fields;
            std::istringstream cut(line);
            for (std::string field; std::getline(cut, field, '\t');) fields.push_back(field);
            for (const size_t f : {size_t{2}, size_t{6}})
                fields[f] = fields[f] == "chrA" ? "chrB" : fields[f] == "chrB" ? "chrA" : fields[f];
            for (size_t f = 0; f < fields.size(); ++f) out += (f ? "\t" : "") + fields[f];
            out += "\n";
        }
        return out;
    };
    size_t returns = 0;
    const seed_range range = seeds(31, 3);
    for (unsigned seed = range.first; seed < range.end; ++seed) {
        random_run data(seed);
        data.choose_variants();
        comparison_case c;
        for (size_t s = 0; s < 3; ++s) {
            c.bams.push_back(c.dir.file("s" + std::to_string(s) + ".bam"));
            std::string plain;
            for (int k = 0; k < 20; ++k)
                plain += random_run::record("p" + std::to_string(k), 0x1 | 0x40, "chrA", 950 + 5 * k, "100M", "=",
                                            1200 + 5 * k, std::string(100, "ACGT"[k % 4])) +
                         random_run::record("p" + std::to_string(k), 0x1 | 0x80, "chrA", 1200 + 5 * k, "100M", "=",
                                            950 + 5 * k, std::string(100, "ACGT"[(k + 1) % 4]));
            const std::string sam = data.sample_sam(s);
            make_bam(c.bams.back(), sam.substr(0, sam.find("\n@SQ\tSN:chrC")) + "\n@SQ\tSN:chrC\tLN:100000\n" + plain + swapped(sam), true);
        }
        c.bam_list = c.bams[0] + " " + c.bams[1] + " " + c.bams[2];
        std::string chr_a, chr_c;
        std::istringstream lines(data.sites(true));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("chrA\t", 0) == 0) chr_a += line + "\n";
            if (line.rfind("chrC\t", 0) == 0) chr_c += line + "\n";
        }
        std::string chr_b = chr_a;
        for (size_t at = 0; (at = chr_b.find("chrA\t", at)) != std::string::npos;) chr_b[at + 3] = 'B';
        chr_a = "chrA\t1000\nchrA\t1030\nchrA\t1260\nchrA\t1290\n";
        write_file(c.dir.file("sites.vcf"), "#CHROM\tPOS\n" + chr_a + chr_b + chr_c);
        const run_output expected = whole_chromosome_linkphase(
            {c.dir.file("sites.vcf"), c.bam_list, "3", "500", c.dir.file("whole")}, {});
        for (const char* threads : {"1", "3", "8"}) {
            const auto result = run_binary(
                LINKPHASE_BINARY, {"--threads", threads, "--summary", "--table", c.dir.file("out.table"),
                                   c.dir.file("sites.vcf"), c.bam_list, "3", "500", c.dir.file("out")});
            expect_whole_run_output(result, expected, c, "linkphase", seed, threads);
            if (result.err.find("come back on chromosome chrB") != std::string::npos) ++returns;
        }
    }
    if (!range.soak) {
        EXPECT_GT(returns, 0u) << "no read came back on chrB";
    }
}

// Eight and twelve samples (the three files again and again) without the
// files' indexes, so that each reads one stream in rounds: each round judges
// its stretch in slices side by side, two and three of them, into stages of
// their own added in order. On 1 and 4 threads each sample takes and
// enters its stretch pair by pair; on 25, a stretch apart.
TEST(streamed_run, linkphase_with_many_samples_judged_in_slices_matches_whole_chromosome_collection) {
    const seed_range range = seeds(21, 2);
    for (unsigned seed = range.first; seed < range.end; ++seed) {
        random_run data(seed);
        comparison_case c;
        make_case(c, data, false, true);
        for (const size_t samples : {size_t{8}, size_t{12}}) {
            std::string list;
            for (size_t s = 0; s < samples; ++s) list += (s ? " " : "") + c.bams[s % 3];
            const std::string count = std::to_string(samples);
            const run_output expected =
                whole_chromosome_linkphase({c.dir.file("sites.vcf"), list, count, "500", c.dir.file("whole")}, {});
            if (!range.soak) {
                EXPECT_NE(expected.gen.find(":"), std::string::npos) << "seed " << seed;
            }
            for (const char* threads : {"1", "4", "25"}) {
                const auto result = run_binary(
                    LINKPHASE_BINARY, {"--threads", threads, "--summary", "--table",
                                       c.dir.file("out.table"), c.dir.file("sites.vcf"), list,
                                       count, "500", c.dir.file("out")});
                expect_whole_run_output(result, expected, c, "linkphase", seed, threads);
            }
        }
    }
}

// One or two samples on many threads, from shares: each sample's reads are
// entered in parts side by side (on chrA, whose sites are dense, eight for
// one sample on 12 threads, four on 6, four for two samples on 12; on chrC
// four, two and two), each link held by one part, which takes the changes
// the other parts' reads make to it; a read that comes back in one part
// keeps every read of that part.
TEST(streamed_run, linkphase_with_its_reads_in_parts_matches_whole_chromosome_collection) {
    const seed_range range = seeds(11, 4);
    for (unsigned seed = range.first; seed < range.end; ++seed) {
        random_run data(seed);
        comparison_case c;
        make_case(c, data, true, true);
        for (const char* samples : {"1", "2"}) {
            const run_output expected = whole_chromosome_linkphase(
                {c.dir.file("sites.vcf"), c.bam_list, samples, "500", c.dir.file("whole")}, {});
            for (const char* threads : {"6", "12"}) {
                const auto result = run_binary(
                    LINKPHASE_BINARY, {"--threads", threads, "--summary", "--table",
                                       c.dir.file("out.table"), c.dir.file("sites.vcf"),
                                       c.bam_list, samples, "500", c.dir.file("out")});
                expect_whole_run_output(result, expected, c, "linkphase", seed, threads);
            }
        }
    }
}

// On 6 threads, with an index and the sites in the files' order, the
// blocks are collected in runs side by side, from shares of the files.
TEST(streamed_run, blockphase_matches_whole_run_tables) {
    size_t lines = 0;
    const seed_range range = seeds(11, 8);
    for (unsigned seed = range.first; seed < range.end; ++seed) {
        random_run data(seed);
        comparison_case c;
        make_case(c, data, seed % 2 == 0, seed % 4 < 2);
        const std::string block_sites = seed % 3 == 0 ? "3" : "6";
        const run_output expected = whole_run_blockphase(
            {c.dir.file("sites.vcf"), c.bam_list, "3", "500", c.dir.file("whole"), block_sites},
            read_filter());
        lines += static_cast<size_t>(std::count(expected.gen.begin(), expected.gen.end(), '\n'));
        for (const char* threads : {"1", "3", "6"}) {
            const auto result = run_binary(
                BLOCKPHASE_BINARY, {"--threads", threads, "--summary", "--table", c.dir.file("out.table"),
                                    c.dir.file("sites.vcf"), c.bam_list, "3", "500", c.dir.file("out"),
                                    block_sites});
            expect_whole_run_output(result, expected, c, "blockphase", seed, threads);
        }
    }
    if (!range.soak) {
        EXPECT_GT(lines, 5u);
    }
}
