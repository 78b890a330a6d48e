// `quorandelith batch` through the built program: each folder ends exactly
// as its own run would, sites.tsv repeats each folder's QDLresults.json, a
// folder that stops is listed and does not stop the others.
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace qdl {
namespace {

using Json = nlohmann::json;
using test::ParameterLines;
using test::TempDir;

// Eight records, one per line; folder a is expected to keep all eight, and folder bad reuses them
// so that its parameters alone set it apart from a.
const char* kSiteA = "0 0 0 1\n2 0 0 1\n0 2 0 1\n2 2 0 1\n0 0 0 2\n1 0 0 2\n0 1 0 2\n0 0 0 1\n";
// Seven records, one per line; folder b is expected to keep all seven.
const char* kSiteB = "2 2 0 1\n2 0 0 1\n2 2 0 2\n0 0 0 1\n1 1 0 3\n2 2 0 1\n0 2 0 1\n";

// Every folder shares data_type 2 and max_clones 3. Only clonality_known differs between a and b,
// and bad then overrides max_clones.
ParameterLines two_codons(const char* clonality_known) {
  ParameterLines lines;
  lines.data_type = "2";
  lines.max_clones = "3";
  lines.clonality_known = clonality_known;
  return lines;
}

// Folders a (MOI known), b (MOI not known) and bad (max_clones 0) under
// `root`.
void write_sites(const std::string& root) {
  // create_directory makes one level only, so `root` must already exist; the TempDir passed in
  // supplies it.
  for (const char* name : {"a", "b", "bad"}) std::filesystem::create_directory(root + "/" + name);
  test::write_file(root + "/a/QDLparameters.txt", two_codons("y").text());
  test::write_file(root + "/a/QDLdatafile.txt", kSiteA);
  test::write_file(root + "/b/QDLparameters.txt", two_codons("n").text());
  test::write_file(root + "/b/QDLdatafile.txt", kSiteB);
  // bad starts from a's parameters and data and changes only max_clones. Its stop therefore comes
  // from that one line.
  ParameterLines bad = two_codons("y");
  bad.max_clones = "0";
  test::write_file(root + "/bad/QDLparameters.txt", bad.text());
  test::write_file(root + "/bad/QDLdatafile.txt", kSiteA);
}

// Splits the text into lines and each line into tab-separated fields, keeping empty fields:
// "x\t\ty" gives three fields, the middle one empty. getline also reads a last line that has no
// '\n'.
std::vector<std::vector<std::string>> rows_of(const std::string& tsv) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(tsv);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Each pass takes the text before the next tab and resumes the search one character after that
    // tab.
    for (std::size_t tab = line.find('\t'); tab != std::string::npos;
         tab = line.find('\t', start)) {
      fields.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    // The text after the last tab, or the whole line if it has no tab, is the last field.
    fields.push_back(line.substr(start));
    rows.push_back(fields);
  }
  return rows;
}

// Without what differs between two runs of the same seed: the start time
// and the seconds each replicate took.
Json without_start(Json results) {
  results.erase("started");
  // Taking the JSON by value lets this strip the timing fields without touching the caller's copy.
  for (Json& replicate : results["replicates"]) replicate.erase("seconds");
  return results;
}

// The same three folders are laid out twice, under separate roots, so the batch's outputs and the
// single runs' outputs do not overwrite each other. They are then compared file by file with the
// same seed, 17.
TEST(BatchCommand, EachFolderEqualsItsSingleRunAndTheTableItsResults) {
  TempDir batch_root;
  TempDir single_root;
  write_sites(batch_root.path());
  write_sites(single_root.path());
  TempDir out;

  // With --jobs 2, folders may run at the same time, yet the reports below must match a lone run
  // byte for byte. The outcome must not depend on how the folders are scheduled.
  const auto batch = test::run_program(batch_root.path(), {"batch", "a", "b", "bad", "--jobs", "2",
                                                           "--seed", "17", "--out", out.path()});
  // The status is 1 because one of the three folders stops. ExitsZeroWhenEveryFolderCompletes
  // shows the status is 0 when none stops.
  EXPECT_EQ(batch.status, 1) << batch.errors;
  EXPECT_NE(batch.console.find("a: completed, 8 samples kept\n"), std::string::npos)
      << batch.console;
  EXPECT_NE(batch.console.find("b: completed, 7 samples kept\n"), std::string::npos);
  EXPECT_NE(batch.errors.find("quorandelith: 1 of 3 folders did not complete\n"), std::string::npos)
      << batch.errors;

  for (const char* name : {"a", "b", "bad"}) {
    SCOPED_TRACE(name);
    const auto single = test::run_program(single_root.path(), {"run", name, "--seed", "17"});
    // Run alone, bad stops too, and its status is 1.
    EXPECT_EQ(single.status, std::string(name) == "bad" ? 1 : 0);
    if (std::string(name) != "bad") {
      // Under its line the batch gives the warnings the folder's run gives.
      std::string warnings;
      // Collects each line that begins with "WARNING: ", console first and then errors, each
      // indented by two spaces. The check on the preceding character skips a match in the middle
      // of a line.
      for (const std::string* text : {&single.console, &single.errors})
        for (std::size_t at = text->find("WARNING: "); at != std::string::npos;
             at = text->find("WARNING: ", at + 1))
          if (at == 0 || (*text)[at - 1] == '\n')
            warnings += "  " + text->substr(at, text->find('\n', at) + 1 - at);
      EXPECT_NE(warnings, "") << "the small sites warn of their size";
      // The batch must print the warnings directly under the folder's completed line, in the same
      // order as the single run.
      EXPECT_NE(
          batch.console.find(std::string(name) + ": completed, " +
                             (std::string(name) == "a" ? "8" : "7") + " samples kept\n" + warnings),
          std::string::npos)
          << batch.console << single.console;
    }
    if (std::string(name) == "bad") {
      // The batch gives the lines a stopped run gives under its stop, on one line.
      const std::string head = "the reason is at the end of QDLoutput.txt:\n";
      // The stopped single run lists its reason as lines indented by two spaces under this head.
      const auto at = single.errors.find(head);
      ASSERT_NE(at, std::string::npos) << single.errors;
      std::string reason;
      std::size_t line = at + head.size();
      // The loop stops at the first line that does not begin with two spaces. Lines "  x" and "
      // y" become "x; y", the single line the batch is expected to print.
      while (single.errors.compare(line, 2, "  ") == 0) {
        const auto end = single.errors.find('\n', line);
        reason += (reason.empty() ? "" : "; ") + single.errors.substr(line + 2, end - line - 2);
        line = end + 1;
      }
      EXPECT_NE(reason, "");
      EXPECT_NE(batch.console.find("bad: stopped: " + reason + "\n"), std::string::npos)
          << batch.console << single.errors;
    }
    const std::string folder = std::string("/") + name + "/";
    // The start time is masked, since the batch and the single runs begin at different moments.
    EXPECT_EQ(
        test::mask_start_time(test::read_file(batch_root.path() + folder + "QDLoutput.txt")),
        test::mask_start_time(test::read_file(single_root.path() + folder + "QDLoutput.txt")));
    // Parsing both files first makes the comparison structural, so key order and spacing do not
    // matter.
    EXPECT_EQ(
        without_start(Json::parse(test::read_file(batch_root.path() + folder + "QDLresults.json"))),
        without_start(
            Json::parse(test::read_file(single_root.path() + folder + "QDLresults.json"))));
    EXPECT_EQ(test::read_file(batch_root.path() + folder + "QDLestimates.tsv"),
              test::read_file(single_root.path() + folder + "QDLestimates.tsv"));
  }

  // The table has a header plus one row per folder, including the stopped one.
  const auto rows = rows_of(test::read_file(out.file("sites.tsv")));
  ASSERT_EQ(rows.size(), 4u);
  const auto& header = rows[0];
  // The header has 34 columns, and each data row must match it.
  ASSERT_EQ(header.size(), 6u + 24u + 3u + 1u);
  // A linear search of the header. A missing name records a failure and returns 0 (the folder-name
  // column), so the test goes on instead of indexing out of range.
  auto column = [&header](const std::string& name) {
    for (std::size_t n = 0; n < header.size(); ++n)
      if (header[n] == name) return n;
    ADD_FAILURE() << "no column " << name;
    return std::size_t{0};
  };
  // row[0] is the folder name, which locates that folder's QDLresults.json in the batch root.
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const auto& row = rows[r];
    ASSERT_EQ(row.size(), header.size());
    SCOPED_TRACE(row[0]);
    const Json json =
        Json::parse(test::read_file(batch_root.path() + "/" + row[0] + "/QDLresults.json"));
    // A stopped folder's row repeats its stop message and has NA where an estimate would be.
    if (row[0] == "bad") {
      EXPECT_EQ(row[column("status")], "stopped");
      EXPECT_EQ(row[column("stop_message")], json["stop"]["message"].get<std::string>());
      EXPECT_NE(row[column("stop_message")], "");
      EXPECT_EQ(row[column("freq_000")], "NA");
      continue;
    }
    EXPECT_EQ(row[column("status")], "completed");
    EXPECT_EQ(row[column("samples_kept")], std::to_string(json["data"]["records_kept"].get<int>()));
    // Site a's MOIs are known; site b fits the negative binomial.
    EXPECT_EQ(row[column("clonality_known")], row[0] == "a" ? "y" : "n");
    EXPECT_EQ(row[column("distribution")], row[0] == "a" ? "NA" : "negative_binomial");
    // Only replicate 0's haplotypes are checked against the table's columns.
    for (const Json& h : json["replicates"][0]["haplotypes"]) {
      const std::string name = "freq_" + h["haplotype"].get<std::string>();
      // A haplotype outside the model has NA in its estimate column.
      if (!h["in_model"].get<bool>()) {
        EXPECT_EQ(row[column(name)], "NA");
        continue;
      }
      // Written with 17 significant digits: read back to the same double.
      EXPECT_EQ(std::strtod(row[column(name)].c_str(), nullptr), h["estimate"].get<double>());
      EXPECT_EQ(std::strtod(row[column(name + "_lower")].c_str(), nullptr),
                h["lower"].get<double>());
      EXPECT_EQ(std::strtod(row[column(name + "_upper")].c_str(), nullptr),
                h["upper"].get<double>());
    }
    const Json& clones = json["replicates"][0]["clone_distribution"];
    // A null clone distribution in the JSON appears in the table as NA.
    if (clones.is_null()) {
      EXPECT_EQ(row[column("mean_clones")], "NA");
    } else {
      EXPECT_EQ(std::strtod(row[column("mean_clones")].c_str(), nullptr),
                clones["conditional_mean"]["estimate"].get<double>());
    }
  }
  const std::string svg = test::read_file(out.file("sites.svg"));
  // The figure draws haplotypes inside the model and leaves out those outside it.
  EXPECT_NE(svg.find("haplotype [0][0][0]"), std::string::npos);
  EXPECT_EQ(svg.find("haplotype [0][0][1]"), std::string::npos) << "outside the model";
}

TEST(BatchCommand, ExitsZeroWhenEveryFolderCompletes) {
  TempDir root;
  write_sites(root.path());
  // Without --out, the table and the figure are written to the working folder.
  const auto result = test::run_program(root.path(), {"batch", "a", "b"});
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  EXPECT_NE(result.console.find("sites.tsv and sites.svg written in the working folder\n"),
            std::string::npos);
  // Header plus the two folders gives three rows.
  EXPECT_EQ(rows_of(test::read_file(root.file("sites.tsv"))).size(), 3u);
}

TEST(BatchCommand, RefusesAFolderNamedTwiceBeforeRunningAnything) {
  TempDir root;
  write_sites(root.path());
  // "a" and "./a/" name the same folder. The duplicate is refused with usage status 2 before
  // either folder runs, so neither QDLoutput.txt nor sites.tsv exists afterwards.
  const auto result = test::run_program(root.path(), {"batch", "a", "./a/"});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.errors.find("quorandelith: the folder ./a/ is named twice"), std::string::npos)
      << result.errors;
  EXPECT_FALSE(std::filesystem::exists(root.file("a/QDLoutput.txt")));
  EXPECT_FALSE(std::filesystem::exists(root.file("sites.tsv")));
}

}  // namespace
}  // namespace qdl
