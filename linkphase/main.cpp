// linkphase: read-backed two-site haplotype differences between neighbouring
// samples, over pairs of nearby sites and through the mates of read pairs.
#include "command_line.h"
#include "part_gather.h"
#include "pair_walk.h"
#include "result_table.h"
#include "run_start.h"
#include "run_summary.h"
#include "sample_names.h"
#include "site_order.h"

using namespace phasing;

namespace {
const char* const usage =
    "Usage: linkphase [options] SITES \"BAM1 BAM2 ...\" N MAX_DISTANCE PREFIX\n"
    "       linkphase --gather PREFIX PART_PREFIX...\n"
    "\n"
    "  SITES         sites file: chromosome and 1-based position in the first two\n"
    "                tab-separated columns, \"#\" lines skipped (a VCF works,\n"
    "                also gzip- or bgzip-compressed)\n"
    "  BAM1 BAM2 ... coordinate-sorted BAM or CRAM files, one per sample, as one\n"
    "                argument\n"
    "  N             number of samples (the first N BAM files are used)\n"
    "  MAX_DISTANCE  largest distance (exclusive) between paired sites and reads\n"
    "  PREFIX        output file name without its \".gen\" ending\n"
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
    "                         (a part's stdout), in part order, into PREFIX.gen\n"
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
    if (print_info_option(argc, argv, "linkphase", usage)) return 0;
    return run_program([&] {
        const command_line line = parse_command_line(argc, argv, "linkphase");
        if (print_requested_info(line, usage, version_text("linkphase"))) return;
        if (line.gather) return gather_in_part_order(line.positional);
        set_up_reading({line.reference});
        run_start run;
        run.part.choice = line.part;
        start_run(run, line.positional, 5);
        run_summary summary = start_summary("linkphase", run, line.filter, run_sample_names(run),
                                            {"pairs", "links"});
        result_table table;
        if (!line.table_path.empty())
            open_result_table(table, line.table_path, summary.names, run.sites.chromosome_names,
                              input_paths(run), run.output);
        linkphase::warn_about_unwalked_sites(run);
        warn_about_site_order(run.sites, run.reference_ids,
                              linkphase::examined_site_count(run.sites), run.part);
        linkphase::walk_site_pairs(run, line.threads, summary, table);
        // A part counts only its chromosomes' reads.
        if (run.part.whole_run()) warn_about_uncounted_samples(summary);
        flush_stdout();
        close_result_table(table);
        close_output_file(run.output);
        print_summary(summary, line.summary);
    });
}
