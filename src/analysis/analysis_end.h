// How an analysis of one folder ended, caught where the run writes its
// report: a fatal stop has written its message already; an interruption by
// a signal is said in the report here, in one place for every analysis.
#pragma once

#include <functional>

#include "core/output_sink.h"

namespace qdl {

struct AnalysisEnd {
  bool completed = true;
  int interrupted_by = 0;  // the signal that interrupted the run, 0 for none
};

// Runs `analysis`, catching a FatalStop and a RunInterrupted.
AnalysisEnd run_to_its_end(const std::function<void()>& analysis, OutputSink& out);

// The exit status of a run that was interrupted (128 + the signal) or whose
// report could not be written whole (1), said on `errors`; 0 otherwise.
int interrupted_or_unwritten(const AnalysisEnd& end, bool report_written, OutputSink& errors);

}  // namespace qdl
