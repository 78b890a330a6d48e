// QDLlabels.json written and read with nlohmann-json.
#include "io/record_labels.h"

#include <nettle/sha2.h>

#include <cstdint>
#include <nlohmann/json.hpp>

#include "io/bounded_json.h"
#include "io/input_file.h"
#include "io/whole_file.h"

namespace qdl {
namespace {

using Json = nlohmann::ordered_json;

// The whole text of a regular file; none when there is none to read.
std::optional<std::string> regular_file_text(const std::string& path) {
  std::FILE* file = open_input_file(path);
  if (file == nullptr) return std::nullopt;
  std::string text;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  const bool failed = std::ferror(file) != 0;
  // The file is closed on both paths, before the failure is reported.
  std::fclose(file);
  if (failed) return std::nullopt;
  return text;
}

// The side file labels the records of one data file by their order: the
// same file, byte for byte, or the labels would name the wrong samples.
void check_labels_data_file(const RecordLabels& labels, const std::string& directory) {
  // With no digest kept there is nothing to compare, so the labels are accepted as read.
  if (labels.datafile_sha256.empty()) return;
  const auto data = regular_file_text(path_in(directory, "QDLdatafile.txt"));
  // A missing or unreadable data file counts as a mismatch too. The throw is caught in
  // read_record_labels, which says it and drops the labels.
  if (!data || datafile_digest(*data) != labels.datafile_sha256)
    throw std::runtime_error(
        "it labels another QDLdatafile.txt than the one in the folder (the data file was "
        "edited or replaced after the import); import the table again to label this one");
}

}  // namespace

std::string datafile_digest(const std::string& text) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, SHA256_DIGEST_SIZE, digest);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  // Each byte gives two lowercase hex digits, high half first: 0xA3 gives "a3". The 32 bytes give
  // 64 digits.
  for (const std::uint8_t byte : digest) {
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 0xF]);
  }
  return hex;
}

std::string record_labels_json(const RecordLabels& labels) {
  Json records = Json::array();
  // Records are numbered from 1 in sample order. A sample with no matching entry in `lines` gets
  // JSON null there.
  for (std::size_t n = 0; n < labels.samples.size(); ++n)
    records.push_back(Json{{"record", n + 1},
                           {"sample", labels.samples[n]},
                           {"line", n < labels.lines.size() ? Json(labels.lines[n]) : Json()}});
  Json doc{{"table", labels.table}, {"coding", labels.coding}};
  if (!labels.datafile_sha256.empty()) doc["datafile_sha256"] = labels.datafile_sha256;
  doc["markers"] = labels.markers;
  doc["records"] = records;
  // Indent of two spaces, UTF-8 kept as is. Invalid UTF-8 in a name is replaced rather than making
  // dump throw.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<RecordLabels> read_record_labels(const std::string& directory, OutputSink& errors) {
  const std::string path = path_in(directory, kLabelsFile);
  // A missing file passes this check. Only something present that is not a regular file is refused
  // here, and said.
  if (!regular_or_missing(path)) {
    errors.write("quorandelith: %s is not used, the results are not labelled: %s\n", kLabelsFile,
                 "it is not a regular file (a FIFO, a device or a socket)");
    return std::nullopt;
  }
  const auto text = regular_file_text(path);
  // A missing or unreadable side file is treated as absent without a message.
  if (!text) return std::nullopt;
  try {
    const Json doc = parse_bounded_json<Json>(*text);
    RecordLabels labels;
    // value() gives "" for an absent key, while at() below throws for missing "markers" or
    // "records", and that throw lands in the catch.
    labels.table = doc.value("table", "");
    labels.coding = doc.value("coding", "");
    labels.datafile_sha256 = doc.value("datafile_sha256", "");
    labels.markers = doc.at("markers").get<std::vector<std::string>>();
    if (labels.markers.empty() || labels.markers.size() > 3)
      throw std::runtime_error("it names " + std::to_string(labels.markers.size()) +
                               " markers, not one to three");
    for (const Json& record : doc.at("records")) {
      const auto number = record.at("record").get<std::size_t>();
      // Numbers must run 1, 2, 3 with no gap or repeat: a first record of 2, or two records
      // numbered 2, stops the reading.
      if (number != labels.samples.size() + 1)
        throw std::runtime_error("its records are not numbered 1, 2, 3, ...");
      labels.samples.push_back(record.at("sample").get<std::string>());
      // A record without "line" gets 0.
      labels.lines.push_back(record.value("line", 0));
    }
    check_labels_data_file(labels, directory);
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
  // State 1 is the mutant form. Codons past the stored marker names are called "codon1".."codon3".
  // With markers {"C59R","S108N"}, codons 2, i=1 and j=1 give "C59R S108N", and i=0, j=0 give
  // "wildtype".
  for (int c = 0; c < codons && c < 3; ++c) {
    const std::size_t index = static_cast<std::size_t>(c);
    const std::string name =
        index < labels.markers.size() ? labels.markers[index] : "codon" + std::to_string(c + 1);
    if (states[c] == 1) text += (text.empty() ? "" : " ") + name;
  }
  return text.empty() ? "wildtype" : text;
}

std::string sample_of(const RecordLabels& labels, int record) {
  // Records count from 1, so 0, a negative number or one past the last sample gives "".
  if (record < 1 || static_cast<std::size_t>(record) > labels.samples.size()) return "";
  return labels.samples[static_cast<std::size_t>(record - 1)];
}

}  // namespace qdl
