// The few lines a run leaves on the screen when it ends: what was read and
// kept, the estimates with their limits, and where the files are.
#pragma once

#include <string>

#include "results/run_results.h"

namespace qdl {

// The summary of a completed run whose files are in `directory`.
std::string run_summary(const RunResults& results, const std::string& directory);

// When more than a tenth of the records read were ignored: a framed warning
// naming each reason with its likely cause. Empty otherwise.
std::string ignored_records_warning(const RunResults& results);

}  // namespace qdl
