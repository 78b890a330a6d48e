#include "analysis/analysis_end.h"

#include "core/fatal_stop.h"
#include "core/interruption.h"

namespace qdl {

AnalysisEnd run_to_its_end(const std::function<void()>& analysis, OutputSink& out) {
  AnalysisEnd end;
  try {
    analysis();
  } catch (const FatalStop&) {
    end.completed = false;
  } catch (const RunInterrupted& stop) {
    end.completed = false;
    end.interrupted_by = stop.signal_number();
    out.write("\nRUN INTERRUPTED by %s: the analysis did not complete and this report ends here\n",
              signal_name(end.interrupted_by));
  }
  return end;
}

}  // namespace qdl
