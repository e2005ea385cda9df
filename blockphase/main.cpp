// blockphase: read-backed haplotype differences between neighbouring samples
// over blocks of nearby sites.
#include "block_collection.h"
#include "command_line.h"
#include "part_gather.h"
#include "result_table.h"
#include "run_end.h"
#include "run_start.h"
#include "run_summary.h"
#include "sample_names.h"
#include "site_order.h"
#include "tally_stages.h"

using namespace phasing;

namespace {

const std::string usage =
    "Usage: blockphase [options] SITES \"BAM1 BAM2 ...\" N MAX_DISTANCE PREFIX\n"
    "                  MAX_BLOCK_SITES\n"
    "       blockphase --gather PREFIX PART_PREFIX...\n"
    "\n"
    "  SITES            sites file: chromosome and 1-based position in the first\n"
    "                   two tab-separated columns, \"#\" lines skipped (a VCF works,\n"
    "                   also gzip- or bgzip-compressed, or a BCF file)\n"
    "  BAM1 BAM2 ...    coordinate-sorted BAM or CRAM files, one per sample, as one\n"
    "                   argument\n"
    "  N                number of samples (the first N BAM files are used)\n"
    "  MAX_DISTANCE     largest distance (exclusive) from a block's first site to\n"
    "                   its other sites, and from a read to the block\n"
    "  PREFIX           output file name without its \".gen\" ending\n"
    "  MAX_BLOCK_SITES  largest number of sites in a block\n"
    "\n" +
    options_usage("merged by key");

}  // namespace

int main(int argc, char** argv) {
    return run_program([&] {
        const command_line line = parse_command_line(argc, argv, "blockphase");
        // A request for information ends the run here, before reading is set up or a positional
        // argument is looked at.
        if (print_requested_info(line, usage, version_text("blockphase"))) return;
        // The gather form has its own positional arguments (PREFIX PART_PREFIX...), so it must
        // leave before start_run, which is given the six of the normal form.
        if (line.gather) return gather_by_key(line.positional);
        set_up_reading({line.reference, false});
        run_start run;
        choose_part(run, line, "blockphase");
        start_run(run, line.positional, 6);
        // Counted from 0: SITES is 0, the BAM list 1, N 2, MAX_DISTANCE 3, PREFIX 4 and
        // MAX_BLOCK_SITES 5.
        const int32_t max_block_sites = extra_number_argument(run, 5);
        warn_about_site_order(run.sites, run.reference_ids, site_count(run.sites), run.part);
        run_summary summary =
            start_summary("blockphase", run, line.filter, run_sample_names(run), {"blocks"});
        result_table table;
        open_result_table(table, line.table_path, summary.names, run.sites.chromosome_names,
                          input_paths(run), {&run.output, &run.part_file});
        keyed_stage judged =
            blockphase::collect_all_blocks(run, max_block_sites, line.threads, summary);
        // Filled through the pointer by finish_keyed_stage, so the summary counts and the table
        // rows below can be taken from it only after that call.
        stage_record blocks;
        write_stdout(finish_keyed_stage(judged, run.output, &blocks));
        // The name must be the one given to start_summary above, as the stage is looked up by its
        // text.
        summary_stage(summary, "blocks") = blocks.counts;
        write_table_rows(table, "block", blocks, summary.names);
        // Comes last: by now the summary holds the stage's counts and the table its rows.
        finish_run(run, summary, table, line.summary);
    });
}
