#include "run_end.h"

#include "standard_output.h"

namespace phasing {

void finish_run(run_start& run, const run_summary& summary, result_table& table,
                bool summary_asked) {
    if (run.part.whole_run()) warn_about_uncounted_samples(summary);
    flush_stdout();
    // Before the files take their places, so that a summary that cannot be
    // written leaves them as they were.
    print_summary(summary, summary_asked);
    if (!run.part.whole_run()) {
        run.identity.lines = run.output.written.hex();
        run.identity.listing = stdout_fingerprint().hex();
        write_output(run.part_file, part_identity_text(run.identity));
    }
    // Every file on the disk before any takes its place, so that a failure
    // on the way leaves them all as they were. A run stopped between two
    // renames leaves a part's .gen beside a .part that does not name it,
    // which gathering refuses.
    finish_result_table(table);
    finish_output_file(run.part_file);
    finish_output_file(run.output);
    place_result_table(table);
    place_output_file(run.output);
    place_output_file(run.part_file);
}

}  // namespace phasing
