// The pieces the two kinds of QDLresults.json share: the head naming the
// program, the run and how it ended, the parameters as the parameter file
// gave them, and the text the document is written as.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/analysis_state.h"
#include "results/run_results.h"

namespace qdl {

using ResultsJson = nlohmann::ordered_json;

// The name under "stop" of how a run ended.
const char* run_end_name(RunEnd end);

// "program", "version" and, when `schema` is not 0, "schema", then
// "started", "seed", "completed" and "stop": null for a completed run, else
// the reason, the message and the report's last paragraph.
ResultsJson results_head(int schema, const std::string& started, std::uint32_t seed, RunEnd end,
                         const std::string& stop_line,
                         const std::vector<std::string>& stop_paragraph);

// The parameters as the parameter file gave them.
ResultsJson parameters_json(const AnalysisParameters& p);

// A number that may not have been found: null when absent.
ResultsJson optional_number(bool present, double value);

// The document as text, two blanks an indent, ending with a line end. A
// letter parameter or a quoted report line may hold bytes that are not
// UTF-8; they become U+FFFD rather than stopping the write.
std::string results_json_text(const ResultsJson& doc);

}  // namespace qdl
