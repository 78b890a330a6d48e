// Reading back what QDLresults.json holds of a run, for joining the slices
// of a run: the parameters, each replicate and the field data, exactly as
// they were recorded (every number is written so that it reads back as the
// same double). What does not read throws a std::exception.
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "results/run_results.h"

namespace qdl {

// The thirteen parameters of a "parameters" object.
AnalysisParameters parameters_from_json(const nlohmann::ordered_json& parameters);

// One entry of "replicates", read with the parameters in force of its run.
// null stands for a number that was not finite and reads as NaN.
ReplicateResult replicate_from_json(const nlohmann::ordered_json& replicate,
                                    const AnalysisParameters& in_force);

// The "data" object of a run that read the data file.
FieldDataResult field_data_from_json(const nlohmann::ordered_json& data, int data_type);

// The groups of "warnings", each checked: a known kind, a pattern that is
// its text's, one range for each number of the pattern.
std::vector<WarningGroup> warnings_from_json(const nlohmann::ordered_json& warnings);

}  // namespace qdl
