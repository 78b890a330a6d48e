// The bracket of a search for the max_clones warning.
#include "estimate/max_clones_warning_search.h"

namespace qdl {

// outermost_ is read before the flag is set, so a search built while another is alive finds the
// flag raised and leaves the counters to that one.
MaxClonesWarningSearch::MaxClonesWarningSearch(RunCounters& counters)
    : counters_(counters), outermost_(!counters.max_clones_search_under_way) {
  if (!outermost_) return;
  counters_.max_clones_search_under_way = true;
  // Both counts start at zero, so they cover only the evaluations of this search.
  counters_.max_clones_warnings_in_search = 0;
  counters_.suspicious_in_search = 0;
}

MaxClonesWarningSearch::~MaxClonesWarningSearch() {
  // An inner search ending leaves the flag raised, so the enclosing search keeps counting.
  if (!outermost_) return;
  counters_.max_clones_search_under_way = false;
  counters_.max_clones_warnings_in_search = 0;
  counters_.suspicious_in_search = 0;
}

void MaxClonesWarningSearch::write_count(OutputSink& out) const {
  if (!outermost_) return;
  // Only the evaluations after the first are counted: a count of 3 writes "2 more", and a count of
  // 1 writes nothing.
  if (counters_.max_clones_warnings_in_search > 1)
    out.write(
        "the warning that max_clones may need increasing was met in %lld more evaluations of "
        "this search\n",
        counters_.max_clones_warnings_in_search - 1);
  if (counters_.suspicious_in_search > 1)
    out.write(
        "the warning of a suspicious Log Likelihood was met in %lld more evaluations of this "
        "search\n",
        counters_.suspicious_in_search - 1);
}

}  // namespace qdl
