// Reading back what QDLresults.json holds of a run, for joining the slices
// of a run: the parameters, each replicate and the field data, exactly as
// they were recorded (every number is written so that it reads back as the
// same double). What does not read throws a std::exception.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "results/run_results.h"

namespace qdl {

// What the QDLresults.json of one slice of a run holds.
struct SliceResults {
  AnalysisParameters read{};
  // As read, with the replicates of the whole run, which a slice records
  // apart from its parameters.
  AnalysisParameters in_force{};
  std::uint32_t seed = 0;
  std::string started;  // the start time, as the file gives it
  int first = 0;        // the replicates of the slice
  int last = 0;
  std::vector<ReplicateResult> replicates;    // first..last, in order
  std::optional<FieldDataResult> field_data;  // a convergence check's data
  std::vector<WarningGroup> warnings;
  long long warnings_not_listed = 0;
  // The "parameters" and "data" objects as JSON text, for telling whether
  // two slices are of one run.
  std::string parameters_json;
  std::string data_json;
};

// A QDLresults.json of this program that is no slice to be joined.
class UnjoinableSlice : public std::runtime_error {
 public:
  enum class Reason { other_version, not_completed, whole_run, field_analysis };
  UnjoinableSlice(Reason reason, std::string version);
  Reason reason() const { return reason_; }
  // The version the file names, as JSON text ("\"2.0.0\""): with other_version.
  const std::string& version() const { return version_; }

 private:
  Reason reason_;
  std::string version_;
};

// Reads `text`, the QDLresults.json of a slice. Throws UnjoinableSlice, in
// the order of its reasons, for the results of another version, of a run
// that did not complete, of a whole run or of a field analysis; any other
// std::exception for a text that is not the results of a slice (not JSON,
// written by another program, a field missing or of the wrong type,
// replicates that are not those of the slice).
SliceResults slice_results_from_text(const std::string& text);

// Whether two JSON texts hold the same value.
bool same_json_value(const std::string& ours, const std::string& theirs);

// The first member of the JSON object `theirs` that the object `ours` does
// not give the same value, as "name X, not Y" with the values as JSON text;
// "other parameters" when there is none.
std::string parameter_difference(const std::string& ours, const std::string& theirs);

}  // namespace qdl
