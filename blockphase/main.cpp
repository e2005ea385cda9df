// blockphase: read-backed haplotype differences between neighbouring samples
// over blocks of nearby sites.
#include "block_collection.h"
#include "block_output.h"
#include "command_line.h"
#include "part_gather.h"
#include "result_table.h"
#include "run_start.h"
#include "run_summary.h"
#include "sample_names.h"
#include "site_order.h"
#include "tally_stages.h"

using namespace phasing;

namespace {

const char* const usage =
    "Usage: blockphase [options] SITES \"BAM1 BAM2 ...\" N MAX_DISTANCE PREFIX\n"
    "                  MAX_BLOCK_SITES\n"
    "       blockphase --gather PREFIX PART_PREFIX...\n"
    "\n"
    "  SITES            sites file: chromosome and 1-based position in the first\n"
    "                   two tab-separated columns, \"#\" lines skipped (a VCF works,\n"
    "                   also gzip- or bgzip-compressed)\n"
    "  BAM1 BAM2 ...    coordinate-sorted BAM or CRAM files, one per sample, as one\n"
    "                   argument\n"
    "  N                number of samples (the first N BAM files are used)\n"
    "  MAX_DISTANCE     largest distance (exclusive) from a block's first site to\n"
    "                   its other sites, and from a read to the block\n"
    "  PREFIX           output file name without its \".gen\" ending\n"
    "  MAX_BLOCK_SITES  largest number of sites in a block\n"
    "\n"
    "Options (anywhere among the arguments; \"--\" ends them):\n"
    "  --threads N, -t N      threads to use (default: all available processors)\n"
    "  --table FILE           also write a table naming the site, change and\n"
    "                         samples of every line\n"
    "  --summary              print a summary of the run on stderr\n"
    "  --min-mapq Q           leave out reads of mapping quality below Q\n"
    "  --exclude-flags FLAGS  leave out reads with any of these flag bits\n"
    "                         (decimal or 0x hex, e.g. 0xF0C)\n"
    "  --part K/M             compute only part K of M of the run (its chromosomes)\n"
    "  --gather               join parts: PART_PREFIX.gen and PART_PREFIX.listing\n"
    "                         (a part's stdout), merged by key, into PREFIX.gen\n"
    "                         and stdout\n"
    "  --reference FILE, -T FILE\n"
    "                         FASTA reference of CRAM files (default: found\n"
    "                         through REF_PATH, REF_CACHE or the header, never\n"
    "                         downloaded)\n"
    "  --help, -h             print this text; --version prints the version\n"
    "\n"
    "Writes PREFIX.gen and prints the tally listing of its lines on stdout.\n";

}  // namespace

int main(int argc, char** argv) {
    if (print_info_option(argc, argv, "blockphase", usage)) return 0;
    return run_program([&] {
        const command_line line = parse_command_line(argc, argv, "blockphase");
        if (print_requested_info(line, usage, version_text("blockphase"))) return;
        if (line.gather) return gather_by_key(line.positional);
        set_up_reading({line.reference});
        run_start run;
        run.part.choice = line.part;
        start_run(run, line.positional, 6);
        const int32_t max_block_sites = extra_number_argument(run, 5);
        warn_about_site_order(run.sites, run.reference_ids, site_count(run.sites), run.part);
        run_summary summary =
            start_summary("blockphase", run, line.filter, run_sample_names(run), {"blocks"});
        result_table table;
        if (!line.table_path.empty())
            open_result_table(table, line.table_path, summary.names, run.sites.chromosome_names,
                              input_paths(run), run.output);
        keyed_stage judged =
            blockphase::collect_all_blocks(run, max_block_sites, line.threads, summary);
        stage_record blocks;
        write_stdout(finish_keyed_stage(judged, run.output, &blocks));
        summary_stage(summary, "blocks") = blocks.counts;
        write_table_rows(table, "block", blocks, summary.names);
        // A part counts only its chromosomes' reads.
        if (run.part.whole_run()) warn_about_uncounted_samples(summary);
        flush_stdout();
        close_result_table(table);
        close_output_file(run.output);
        print_summary(summary, line.summary);
    });
}
