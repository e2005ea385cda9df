// blockphase: read-backed haplotype differences between neighbouring samples
// over blocks of nearby sites.
#include "block_collection.h"
#include "block_output.h"
#include "command_line.h"
#include "run_start.h"
#include "site_order.h"

namespace {

const char* const usage =
    "Usage: blockphase [--threads N] SITES \"BAM1 BAM2 ...\" N MAX_DISTANCE PREFIX\n"
    "                  MAX_BLOCK_SITES\n"
    "\n"
    "  SITES            sites file: chromosome and 1-based position in the first\n"
    "                   two tab-separated columns, \"#\" lines skipped (a VCF works,\n"
    "                   also gzip- or bgzip-compressed)\n"
    "  BAM1 BAM2 ...    coordinate-sorted BAM files, one per sample, as one argument\n"
    "  N                number of samples (the first N BAM files are used)\n"
    "  MAX_DISTANCE     largest distance (exclusive) from a block's first site to\n"
    "                   its other sites, and from a read to the block\n"
    "  PREFIX           output file name without its \".gen\" ending\n"
    "  MAX_BLOCK_SITES  largest number of sites in a block\n"
    "  --threads N      threads to use (-t N; default: all available processors)\n"
    "\n"
    "Writes PREFIX.gen and prints the tally listing of its lines on stdout.\n";

}  // namespace

int main(int argc, char** argv) {
    if (print_info_option(argc, argv, "blockphase", usage)) return 0;
    return run_program([&] {
        const command_line line = parse_command_line(argc, argv);
        run_start run;
        start_run(run, line.positional, 6);
        const int32_t max_block_sites = extra_number_argument(run, 5);
        warn_about_site_order(run.sites, run.reference_ids, site_count(run.sites));
        const sample_tables block_counts =
            blockphase::collect_all_blocks(run, max_block_sites, line.threads);
        write_stdout(blockphase::block_stage(block_counts, run.output));
        close_reader_pools(run.pools);
        flush_stdout();
        close_output_file(run.output);
    });
}
