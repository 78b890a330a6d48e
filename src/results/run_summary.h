// The few lines a run leaves on the screen when it ends: what was read and
// kept, the estimates with their limits, the self-checks and the comparison
// of distributions, the warnings that change how the numbers are read, and
// where the files are; and the lines that say why a run stopped.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "results/run_results.h"

namespace qdl {

// The summary of a completed run whose files are in `directory`.
std::string run_summary(const RunResults& results, const std::string& directory);

// When more than a tenth of the records read were ignored: a framed warning
// naming each reason with its likely cause. Empty otherwise.
std::string ignored_records_warning(const RunResults& results);

// Lines of the report's last paragraph that say why a run stopped.
constexpr std::size_t kStopReasonLines = 3;

// Why a run stopped, for the screen: the last kStopReasonLines lines of the
// report's last paragraph `paragraph`, or `last_line` alone when the
// paragraph is empty. Empty when both are.
std::vector<std::string> stop_reason(const std::vector<std::string>& paragraph,
                                     const std::string& last_line);

}  // namespace qdl
