// The head, the parameters and the text of QDLresults.json, shared by the
// three-codon and the loci results.
#include "results/results_envelope.h"

#include "core/version.h"

namespace qdl {
namespace {

// A letter parameter: its one character, or "" when the line gave none.
ResultsJson letter(char c) {
  // The character '\0' marks a letter the parameter line did not give and becomes the empty
  // string; any other character becomes a one-character string, so 'y' gives "y".
  return c == '\0' ? std::string() : std::string(1, c);
}

}  // namespace

// Each RunEnd enumerator returns its own name; a value matching none of the cases leaves the
// switch and is named "completed".
const char* run_end_name(RunEnd end) {
  switch (end) {
    case RunEnd::fatal_stop:
      return "fatal_stop";
    case RunEnd::report_not_created:
      return "report_not_created";
    case RunEnd::report_write_failed:
      return "report_write_failed";
    case RunEnd::interrupted:
      return "interrupted";
    case RunEnd::running:
      return "running";
    case RunEnd::completed:
      return "completed";
  }
  return "completed";
}

ResultsJson results_head(int schema, const std::string& started, std::uint32_t seed, RunEnd end,
                         const std::string& stop_line,
                         const std::vector<std::string>& stop_paragraph) {
  // ordered_json keeps keys in insertion order, so the head reads program, version, schema,
  // started, seed, completed, stop in the written file.
  ResultsJson doc{{"program", "Quorandelith"}, {"version", kVersion}};
  // results_json passes 0, so the document it writes has no "schema" key at all.
  if (schema != 0) doc["schema"] = schema;
  doc["started"] = started;
  doc["seed"] = seed;
  doc["completed"] = end == RunEnd::completed;
  // A completed run gets a null "stop"; any other end gets an object whose "paragraph" is the
  // given lines as an array of strings.
  doc["stop"] = end == RunEnd::completed ? ResultsJson()
                                         : ResultsJson{{"reason", run_end_name(end)},
                                                       {"message", stop_line},
                                                       {"paragraph", stop_paragraph}};
  return doc;
}

ResultsJson parameters_json(const AnalysisParameters& p) {
  ResultsJson j{{"data_type", p.data_type},
                {"ML_precision", p.ML_precision},
                {"CI_precision", p.CI_precision},
                {"max_clones", p.max_clones},
                {"lose_minority_clones", letter(p.lose_minority_clones)},
                {"detection_limit", p.detection_limit},
                {"clonality_known", letter(p.clonality_known)},
                {"distribution_type", p.distribution_type},
                {"check_hillclimb", letter(p.check_hillclimb)},
                {"check_programme_accuracy", letter(p.check_programme_accuracy)},
                {"simulation_transmission_intensity", letter(p.simulation_transmission_intensity)},
                {"required_dataset_size", p.required_dataset_size},
                {"required_reps", p.required_reps}};
  // The measured share appears only when the parameter file gave it; otherwise the key is left out
  // rather than written as null.
  if (p.measured_moi_share_given) j["measured_moi_share"] = p.measured_moi_share;
  return j;
}

ResultsJson optional_number(bool present, double value) {
  return present ? ResultsJson(value) : ResultsJson();
}

std::string results_json_text(const ResultsJson& doc) {
  return doc.dump(2, ' ', false, ResultsJson::error_handler_t::replace) + "\n";
}

}  // namespace qdl
