// The end of a run, the same in both programs.
#pragma once
#include "result_table.h"
#include "run_start.h"
#include "run_summary.h"

namespace phasing {

// The warning about samples of which no read was counted (the whole run
// only: a part counts only its chromosomes' reads); then standard output is
// flushed and the summary printed, when asked for or on a terminal; last,
// the table, a part's .part file and the output file are put in place, in
// that order, so that a failure leaves the output file as it was.
void finish_run(run_start& run, const run_summary& summary, result_table& table,
                bool summary_asked);

}  // namespace phasing
