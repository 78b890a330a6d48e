// QDLlabels.json written and read with nlohmann-json.
#include "io/record_labels.h"

#include <nlohmann/json.hpp>

#include "io/input_file.h"
#include "io/whole_file.h"

namespace qdl {
namespace {

using Json = nlohmann::ordered_json;

}  // namespace

std::string record_labels_json(const RecordLabels& labels) {
  Json records = Json::array();
  for (std::size_t n = 0; n < labels.samples.size(); ++n)
    records.push_back(Json{{"record", n + 1},
                           {"sample", labels.samples[n]},
                           {"line", n < labels.lines.size() ? Json(labels.lines[n]) : Json()}});
  const Json doc{{"table", labels.table},
                 {"coding", labels.coding},
                 {"markers", labels.markers},
                 {"records", records}};
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<RecordLabels> read_record_labels(const std::string& directory, OutputSink& errors) {
  std::FILE* file = open_input_file(path_in(directory, kLabelsFile));
  if (file == nullptr) return std::nullopt;
  std::string text;
  const bool read = read_rest(file, text);
  std::fclose(file);
  try {
    if (!read) throw std::runtime_error("it cannot be read");
    const Json doc = Json::parse(text);
    RecordLabels labels;
    labels.table = doc.value("table", "");
    labels.coding = doc.value("coding", "");
    labels.markers = doc.at("markers").get<std::vector<std::string>>();
    if (labels.markers.empty() || labels.markers.size() > 3)
      throw std::runtime_error("it names " + std::to_string(labels.markers.size()) +
                               " markers, not one to three");
    for (const Json& record : doc.at("records")) {
      const auto number = record.at("record").get<std::size_t>();
      if (number != labels.samples.size() + 1)
        throw std::runtime_error("its records are not numbered 1, 2, 3, ...");
      labels.samples.push_back(record.at("sample").get<std::string>());
      labels.lines.push_back(record.value("line", 0));
    }
    return labels;
  } catch (const std::exception& e) {
    errors.write("quorandelith: %s is not used, the results are not labelled: %s\n", kLabelsFile,
                 e.what());
    return std::nullopt;
  }
}

std::string marker_label(const RecordLabels& labels, int codons, int i, int j, int k) {
  const int states[] = {i, j, k};
  std::string text;
  for (int c = 0; c < codons && c < 3; ++c) {
    const std::size_t index = static_cast<std::size_t>(c);
    const std::string name =
        index < labels.markers.size() ? labels.markers[index] : "codon" + std::to_string(c + 1);
    if (states[c] == 1) text += (text.empty() ? "" : " ") + name;
  }
  return text.empty() ? "wildtype" : text;
}

std::string sample_of(const RecordLabels& labels, int record) {
  if (record < 1 || static_cast<std::size_t>(record) > labels.samples.size()) return "";
  return labels.samples[static_cast<std::size_t>(record - 1)];
}

}  // namespace qdl
