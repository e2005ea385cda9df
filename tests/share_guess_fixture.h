// The file and sites of the tests in which a share's guessed start is
// wrong, and the outputs of a run that the tests compare across thread
// counts.
#pragma once
#include <string>
#include <vector>

#include "program_run.h"
#include "sam_text.h"

// An indexed file of three reads on `chromosome`, each with `flag`
// (1-based starts): one before a gap, the first record of index window 1
// (from 16384, 0-based) at 16301, and one after.
inline void make_gap_bam(const std::string& path, const std::string& chromosome, int flag) {
    make_bam(path,
             sam_header({chromosome}) +
                 sam_record("before", flag, chromosome, 16000, "100M", std::string(100, 'A')) +
                 sam_record("first", flag, chromosome, 16301, "150M", std::string(150, 'C')) +
                 sam_record("after", flag, chromosome, 17500, "100M", std::string(100, 'G')),
             true);
}

// Pairs (or blocks) of two sites 10 apart on `chromosome`, one per pool in
// turn: pools 0 to 3 in the first index window, pool 0 again at 16440 as
// the first query of the next.
inline std::string gap_sites(const std::string& chromosome) {
    std::string sites = "#CHROM\tPOS\n";
    for (const int first : {16200, 16260, 16320, 16380, 16440, 16500, 16560, 16620, 17520, 17580})
        sites += chromosome + "\t" + std::to_string(first) + "\n" + chromosome + "\t" +
                 std::to_string(first + 10) + "\n";
    return sites;
}

// A run with --summary and --table out.table in `dir`, the output prefix
// out there too: its standard output, its standard error (without the
// summary's elapsed time), the .gen file and the table. The run must
// succeed.
inline std::vector<std::string> outputs_at_threads(const std::string& binary, const char* threads,
                                                   const scratch_dir& dir,
                                                   const std::vector<std::string>& positional) {
    std::vector<std::string> arguments = {"--threads", threads, "--summary", "--table",
                                          dir.file("out.table")};
    arguments.insert(arguments.end(), positional.begin(), positional.end());
    const auto result = run_binary(binary, arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    std::string err = result.err;
    const size_t elapsed = err.find("  elapsed time: ");
    if (elapsed != std::string::npos) err.erase(elapsed, err.find('\n', elapsed) + 1 - elapsed);
    return {result.out, err, read_file(dir.file("out.gen")), read_file(dir.file("out.table"))};
}
