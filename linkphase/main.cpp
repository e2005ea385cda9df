// linkphase: read-backed two-site haplotype differences between neighbouring
// samples, over pairs of nearby sites and through the mates of read pairs.
#include "command_line.h"
#include "part_gather.h"
#include "pair_walk.h"
#include "result_table.h"
#include "run_end.h"
#include "run_start.h"
#include "run_summary.h"
#include "sample_names.h"
#include "site_order.h"

using namespace phasing;

namespace {
// Built before main starts, so options_usage must not rely on another file's constructed globals:
// their order across files is not fixed.
const std::string usage =
    "Usage: linkphase [options] SITES \"BAM1 BAM2 ...\" N MAX_DISTANCE PREFIX\n"
    "       linkphase --gather PREFIX PART_PREFIX...\n"
    "\n"
    "  SITES         sites file: chromosome and 1-based position in the first two\n"
    "                tab-separated columns, \"#\" lines skipped (a VCF works,\n"
    "                also gzip- or bgzip-compressed, or a BCF file)\n"
    "  BAM1 BAM2 ... coordinate-sorted BAM or CRAM files, one per sample, as one\n"
    "                argument\n"
    "  N             number of samples (the first N BAM files are used)\n"
    "  MAX_DISTANCE  largest distance (exclusive) between paired sites and reads\n"
    "  PREFIX        output file name without its \".gen\" ending\n"
    "\n" +
    options_usage("in part order");
}  // namespace

// The work sits in the function given to run_program, so a return inside ends only that function;
// the exit status is run_program's.
int main(int argc, char** argv) {
    return run_program([&] {
        const command_line line = parse_command_line(argc, argv, "linkphase");
        if (print_requested_info(line, usage, version_text("linkphase"))) return;
        // Gathering has its own positional arguments, an output prefix and the part prefixes, so
        // it leaves before they are taken for sites and BAM files.
        if (line.gather) return gather_in_part_order(line.positional);
        set_up_reading({line.reference, true, true});
        run_start run;
        choose_part(run, line, "linkphase");
        // The 5 matches the usage text: SITES, the BAM list as one argument, N, MAX_DISTANCE and
        // PREFIX.
        start_run(run, line.positional, 5);
        run_summary summary = start_summary("linkphase", run, line.filter, run_sample_names(run),
                                            {"pairs", "links"});
        result_table table;
        // Opened only now because it needs the summary's sample names and the started run's
        // chromosome names and input paths.
        open_result_table(table, line.table_path, summary.names, run.sites.chromosome_names,
                          input_paths(run), {&run.output, &run.part_file});
        linkphase::warn_about_unwalked_sites(run);
        warn_about_site_order(run.sites, run.reference_ids,
                              linkphase::examined_site_count(run.sites), run.part);
        // Walks with the same summary and table that finish_run takes afterwards, so finishing
        // comes last.
        linkphase::walk_site_pairs(run, line.threads, summary, table);
        finish_run(run, summary, table, line.summary);
    });
}
