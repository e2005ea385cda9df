// blockphase: read-backed haplotype differences between neighbouring samples
// over blocks of nearby sites.
#include "block_output.h"
#include "block_walk.h"
#include "progress.h"
#include "read_collection.h"
#include "run_start.h"

namespace {

const char* const usage =
    "Usage: blockphase SITES \"BAM1 BAM2 ...\" N MAX_DISTANCE PREFIX MAX_BLOCK_SITES\n"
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
    "\n"
    "Writes PREFIX.gen and prints the tally listing of its lines on stdout.\n";

// Every collected block, each sample served by its reader of the pool in turn.
sample_tables collect_all_blocks(run_start& run, int32_t max_block_sites) {
    const site_list& sites = run.sites;
    progress_line progress = start_progress("sites");
    sample_tables block_counts = blockphase::collect_blocks(
        sites, [&](int64_t site) { return site_reference_id(run, site); }, run.max_distance,
        max_block_sites, static_cast<uint32_t>(run.bam_count),
        [&](blockphase::collected_block& block, uint32_t sample) {
            if (sample == 0)
                show_progress(progress, site_chromosome(sites, block.site), block.site + 1,
                              site_count(sites));
            return blockphase::collect_haplotype(*run.pools[block.pool][sample], block.ref_id,
                                                 block.positions, run.max_distance,
                                                 static_cast<int32_t>(sample));
        });
    clear_progress(progress);
    return block_counts;
}

}  // namespace

int main(int argc, char** argv) {
    if (print_info_option(argc, argv, "blockphase", usage)) return 0;
    return run_program([&] {
        run_start run;
        start_run(run, argc, argv, 6);
        const int32_t max_block_sites = extra_number_argument(run, 5);
        const sample_tables block_counts = collect_all_blocks(run, max_block_sites);
        write_stdout(blockphase::block_stage(block_counts, run.output));
        close_reader_pools(run.pools);
        close_output_file(run.output);
    });
}
