// QDLlabels.json: written and read back, haplotypes named by their
// mutations, a faulty side file set aside with a message, and results
// without a side file exactly as before.
#include "io/record_labels.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace qdl {
namespace {

using Json = nlohmann::json;
using test::TempDir;

TEST(RecordLabels, WrittenAndReadBack) {
  // The sample names hold a space and a tab, which must survive the JSON round trip unchanged. No
  // data file is written and the last field is left empty.
  const RecordLabels labels{"lab.csv", "letters", {"K76T", "N86Y"}, {"S1", "S 2", "S\t3"},
                            {2, 3, 5}, ""};
  TempDir dir;
  test::write_file(dir.file(kLabelsFile), record_labels_json(labels));
  test::CapturedOutput errors;
  const auto read = read_record_labels(dir.path(), errors.sink());
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->table, "lab.csv");
  EXPECT_EQ(read->coding, "letters");
  EXPECT_EQ(read->markers, labels.markers);
  EXPECT_EQ(read->samples, labels.samples);
  EXPECT_EQ(read->lines, labels.lines);
  // sample_of counts records from 1, so record 3 is "S\t3". Records 0 and 4, outside 1 to 3, give
  // "".
  EXPECT_EQ(sample_of(*read, 1), "S1");
  EXPECT_EQ(sample_of(*read, 3), "S\t3");
  EXPECT_EQ(sample_of(*read, 4), "");
  EXPECT_EQ(sample_of(*read, 0), "");
  EXPECT_EQ(errors.text(), "");
}

TEST(RecordLabels, ADigestTiesTheLabelsToTheirDataFile) {
  const std::string data = "0 0 0 1\n2 0 0 1\n";
  // SHA-256 worked out with sha256sum, and the standard digest of nothing.
  EXPECT_EQ(datafile_digest(data),
            "f19f4a0d81d5955f384a3bf6801c229f0f44a3fa6f279214b04236f3ec84e5ae");
  EXPECT_EQ(datafile_digest(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The labels carry the digest of `data`, and they are read only when QDLdatafile.txt hashes to
  // the same value.
  const RecordLabels labels{"lab.csv", "0-1", {"A"}, {"S1", "S2"}, {2, 3}, datafile_digest(data)};
  struct Case {
    const char* name;
    const char* data_file;  // nullptr: none
    bool used;
  };
  for (const Case& c : {Case{"the data file labelled", "0 0 0 1\n2 0 0 1\n", true},
                        Case{"its records swapped", "2 0 0 1\n0 0 0 1\n", false},
                        Case{"a record added", "0 0 0 1\n2 0 0 1\n0 0 0 1\n", false},
                        Case{"no data file", nullptr, false}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    test::write_file(dir.file(kLabelsFile), record_labels_json(labels));
    if (c.data_file != nullptr) test::write_file(dir.file("QDLdatafile.txt"), c.data_file);
    test::CapturedOutput errors;
    // Swapped records, an added record and a missing data file are each refused. Each refusal says
    // the labels belong to another data file, and a used file prints nothing.
    EXPECT_EQ(read_record_labels(dir.path(), errors.sink()).has_value(), c.used);
    EXPECT_EQ(errors.text().find("it labels another QDLdatafile.txt") != std::string::npos,
              !c.used);
  }
}

TEST(RecordLabels, HaplotypesAreNamedByTheirMutations) {
  const RecordLabels labels{"", "", {"N51I", "C59R", "S108N"}, {}, {}, ""};
  // The flags after the number pick markers in their listed order. The picked names are joined by
  // single spaces, and no flag set gives "wildtype".
  EXPECT_EQ(marker_label(labels, 3, 0, 0, 0), "wildtype");
  EXPECT_EQ(marker_label(labels, 3, 0, 1, 1), "C59R S108N");
  EXPECT_EQ(marker_label(labels, 3, 1, 1, 1), "N51I C59R S108N");
  EXPECT_EQ(marker_label(labels, 1, 1, 0, 0), "N51I");
  EXPECT_EQ(marker_label(labels, 2, 0, 1, 0), "C59R");
}

TEST(RecordLabels, AFaultySideFileIsSetAsideWithAMessage) {
  // The cases are: text that is not JSON, no markers, an empty marker list, a first record
  // numbered 2, and a sample that is a number.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"not json", "parse error"},
      {R"({"records": []})", "markers"},
      {R"({"markers": [], "records": []})", "not one to three"},
      {R"({"markers": ["A"], "records": [{"record": 2, "sample": "x"}]})", "numbered"},
      {R"({"markers": ["A"], "records": [{"record": 1, "sample": 5}]})", "type"},
  };
  for (const auto& [text, reason] : cases) {
    TempDir dir;
    test::write_file(dir.file(kLabelsFile), text);
    test::CapturedOutput errors;
    EXPECT_FALSE(read_record_labels(dir.path(), errors.sink()).has_value()) << text;
    const std::string said = errors.text();
    // rfind from position 0 checks that the message starts with the fixed prefix.
    EXPECT_EQ(said.rfind("quorandelith: QDLlabels.json is not used", 0), 0u) << said;
    EXPECT_NE(said.find(reason), std::string::npos) << said;
  }
  TempDir none;
  test::CapturedOutput errors;
  // A directory with no labels file gives no labels and no message at all.
  EXPECT_FALSE(read_record_labels(none.path(), errors.sink()).has_value());
  EXPECT_EQ(errors.text(), "");
}

TEST(RecordLabels, WithoutTheSideFileTheResultsHaveNoLabels) {
  TempDir dir;
  test::ParameterLines lines;
  lines.data_type = "1";
  test::write_file(dir.file("QDLparameters.txt"), lines.text());
  // The run has no QDLlabels.json, so none of the label fields below may appear in the results.
  test::write_file(dir.file("QDLdatafile.txt"), "0 0 0 1\n2 0 0 1\n0 0 0 2\n9 0 0 1\n");
  ASSERT_EQ(test::run_program(dir.path(), {"run", "--seed", "3"}).status, 0);
  const Json results = Json::parse(test::read_file(dir.file("QDLresults.json")));
  EXPECT_FALSE(results.contains("labels"));
  EXPECT_FALSE(results["data"].contains("ignored_records"));
  EXPECT_FALSE(results["replicates"][0]["haplotypes"][0].contains("markers"));
  const std::string tsv = test::read_file(dir.file("QDLestimates.tsv"));
  // The TSV header keeps its label column even when there are no labels.
  EXPECT_EQ(tsv.substr(0, tsv.find('\n')),
            "replicate\thaplotype\tlabel\testimate\tlower\tupper\tdirect_estimate\tprevalence");
  // The plot gains no mutation names when there are no labels.
  EXPECT_EQ(test::read_file(dir.file("QDLresults.svg")).find("mutations"), std::string::npos);
}

}  // namespace
}  // namespace qdl
