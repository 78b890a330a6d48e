/*
 * Runs one folder's analysis so that its two ways of stopping early, a FatalStop or a
 * RunInterrupted, come back as an AnalysisEnd value instead of an exception.
 * interrupted_or_unwritten then turns that value, together with whether the report was written
 * whole, into the exit status. run_to_its_end must therefore come first.
 */
#include "analysis/analysis_end.h"

#include "core/fatal_stop.h"
#include "core/interruption.h"

namespace qdl {

AnalysisEnd run_to_its_end(const std::function<void()>& analysis, OutputSink& out) {
  AnalysisEnd end;
  try {
    analysis();
  } catch (const FatalStop&) {
    // A FatalStop has already written its own message, so only the flag is set here.
    end.completed = false;
  } catch (const RunInterrupted& stop) {
    end.completed = false;
    end.interrupted_by = stop.signal_number();
    out.write("\nRUN INTERRUPTED by %s: the analysis did not complete and this report ends here\n",
              signal_name(end.interrupted_by));
  }
  return end;
}

int interrupted_or_unwritten(const AnalysisEnd& end, bool report_written, OutputSink& errors) {
  if (end.interrupted_by != 0) {
    errors.write("quorandelith: interrupted by %s; the run did not complete\n",
                 signal_name(end.interrupted_by));
    // The usual shell convention: for example, signal 2 gives exit status 130.
    return 128 + end.interrupted_by;
  }
  // This is checked only after the interruption, so an interrupted run reports the signal even if
  // its report also failed to write.
  if (!report_written) {
    errors.write("quorandelith: writing QDLoutput.txt failed; the report is incomplete\n");
    return 1;
  }
  return 0;
}

}  // namespace qdl
