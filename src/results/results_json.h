// QDLresults.json: the results of a run as one JSON document.
#pragma once

#include <string>

#include "results/run_results.h"

namespace qdl {

// The JSON text of `results`, numbers at full precision (each double
// written so that reading it back gives the same double; a value that is
// not a finite number is written as null). Ends with a line end.
std::string results_json(const RunResults& results);

// The name under "records_ignored" of ignore reason `reason` (0 to
// kIgnoreReasons - 1, RecordFate less one).
const char* ignore_reason_name(int reason);

}  // namespace qdl
