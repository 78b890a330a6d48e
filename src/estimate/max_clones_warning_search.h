// One search for the warnings that repeat from one evaluation to the next:
// that max_clones may need increasing, and of a suspicious log-likelihood. A
// climb to the maximum, or the search for one limit, writes each warning for
// its first evaluation that meets it and one line counting the others at its
// end, so that a search through hundreds of such evaluations adds a few
// lines to the report, not hundreds.
#pragma once

#include "core/analysis_state.h"
#include "core/output_sink.h"

namespace qdl {

// Marks a search in state.counters for as long as it lives. A search begun
// inside another is part of it: only the outermost counts and writes.
class MaxClonesWarningSearch {
 public:
  explicit MaxClonesWarningSearch(RunCounters& counters);
  ~MaxClonesWarningSearch();
  MaxClonesWarningSearch(const MaxClonesWarningSearch&) = delete;
  MaxClonesWarningSearch& operator=(const MaxClonesWarningSearch&) = delete;

  // Writes how many evaluations after the first met the warning; called by
  // a search that ends normally (not by a fatal stop).
  void write_count(OutputSink& out) const;

 private:
  RunCounters& counters_;
  bool outermost_;
};

}  // namespace qdl
