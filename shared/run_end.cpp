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
    close_result_table(table);
    if (!run.part.whole_run()) {
        write_output(run.part_file, run.part_text);
        close_output_file(run.part_file);
    }
    close_output_file(run.output);
}

}  // namespace phasing
