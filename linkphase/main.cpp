// linkphase: read-backed two-site haplotype differences between neighbouring
// samples, over pairs of nearby sites and through the mates of read pairs.
#include "command_line.h"
#include "pair_walk.h"
#include "run_start.h"
#include "site_order.h"

namespace {
const char* const usage =
    "Usage: linkphase [--threads N] SITES \"BAM1 BAM2 ...\" N MAX_DISTANCE PREFIX\n"
    "\n"
    "  SITES         sites file: chromosome and 1-based position in the first two\n"
    "                tab-separated columns, \"#\" lines skipped (a VCF works,\n"
    "                also gzip- or bgzip-compressed)\n"
    "  BAM1 BAM2 ... coordinate-sorted BAM files, one per sample, as one argument\n"
    "  N             number of samples (the first N BAM files are used)\n"
    "  MAX_DISTANCE  largest distance (exclusive) between paired sites and reads\n"
    "  PREFIX        output file name without its \".gen\" ending\n"
    "  --threads N   threads to use (-t N; default: all available processors)\n"
    "\n"
    "Writes PREFIX.gen and prints the tally listing of its lines on stdout.\n";
}  // namespace

int main(int argc, char** argv) {
    if (print_info_option(argc, argv, "linkphase", usage)) return 0;
    return run_program([&] {
        const command_line line = parse_command_line(argc, argv);
        run_start run;
        start_run(run, line.positional, 5);
        warn_about_unwalked_sites(run.sites);
        warn_about_site_order(run.sites, run.reference_ids, examined_site_count(run.sites));
        walk_site_pairs(run, line.threads);
        close_reader_pools(run.pools);
        flush_stdout();
        close_output_file(run.output);
    });
}
