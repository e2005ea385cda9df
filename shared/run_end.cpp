#include "run_end.h"

#include "standard_output.h"

namespace phasing {

void finish_run(run_start& run, const run_summary& summary, result_table& table,
                bool summary_asked) {
    if (run.part.whole_run()) warn_about_uncounted_samples(summary);
    flush_stdout();
    close_result_table(table);
    close_output_file(run.output);
    print_summary(summary, summary_asked);
}

}  // namespace phasing
