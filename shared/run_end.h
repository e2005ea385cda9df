// The end of a run, the same in both programs.
#pragma once
#include "result_table.h"
#include "run_start.h"
#include "run_summary.h"

namespace phasing {

// The warning about samples of which no read was counted (the whole run
// only: a part counts only its chromosomes' reads); then standard output is
// flushed and the summary printed, when asked for or on a terminal; last,
// the table, the output file and a part's .part file are written to the
// disk, then put in place in that order, so that a failure leaves them as
// they were.
void finish_run(run_start& run, const run_summary& summary, result_table& table,
                bool summary_asked);

}  // namespace phasing
