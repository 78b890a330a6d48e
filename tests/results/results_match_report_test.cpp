// The results files hold the report's numbers at full precision: every
// estimate and limit of QDLresults.json, rounded as the report rounds it,
// is the report's text, for a field run, an unknown-MOI run, a convergence
// check and an accuracy check; QDLestimates.tsv holds the same doubles, the
// JSON follows its schema and the figure is well-formed.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/run_driver.h"
#include "support/document_checks.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using Json = nlohmann::json;
using test::ParameterLines;
using test::TempDir;

// The printf attribute lets GCC and Clang check each call's arguments against its pattern, so a
// wrong conversion such as %d for a double is caught at compile time.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
// Builds each expected report line with the same printf conversions the report uses. Output goes
// through a 512-byte buffer, and vsnprintf truncates anything longer to 511 characters.
std::string format(const char* pattern, ...) {
  va_list args;
  va_start(args, pattern);
  char text[512];
  std::vsnprintf(text, sizeof text, pattern, args);
  va_end(args);
  return text;
}

// A field data set with known MOI: eight spoiled records, one for each
// reason a record can be ignored that data_type 3 reaches, then 24 kept.
const char* const kFieldData =
    "0 0 0 1\n"
    "3 0 0 1\n"               // invalid code at codon 1
    "0 99 0 1\n"              // missing code at an analysed codon
    "0 0 0 9\n"               // MOI above max_clones 4
    "0 0 0 99\n"              // missing MOI while the MOI is known
    "1 0 0 1\n"               // mixed codon in a sample of one clone
    "0 0 0 1          \n"     // too long
    "two 0 0 1\n"             // not four numbers, in a record's length
    "3 0 0 99            \n"  // too long first, then invalid code and missing MOI
    "2 0 0 1\n0 2 0 1\n0 0 2 1\n2 2 0 1\n2 2 2 1\n0 2 2 1\n1 0 0 2\n0 1 0 2\n"
    "1 1 0 2\n2 1 2 2\n0 0 1 2\n1 1 1 3\n2 2 1 3\n0 0 0 2\n2 0 2 1\n0 0 0 1\n"
    "2 0 0 1\n0 2 0 1\n2 2 2 1\n0 0 0 3\n1 0 0 2\n0 0 0 1\n2 2 0 2\n";

// Holds the three outputs of one run, read back from the run's folder: the report text, the parsed
// QDLresults.json and the raw QDLestimates.tsv text.
struct RunOutput {
  std::string report;
  Json results;
  std::string tsv;
};

// The JSON follows the schema, which describes every field, and the figure
// is well-formed XML.
void expect_sound_documents(const Json& results, const std::string& svg) {
  // schema_faults returns one message per fault. Each becomes its own failure, so every fault is
  // listed instead of the test stopping at the first.
  const Json schema = test::results_schema();
  for (const std::string& fault : test::schema_faults(results, schema, schema))
    ADD_FAILURE() << fault;
  // xml_fault gives an empty string when the figure parses as XML, so any message it returns shows
  // up in the failure output.
  EXPECT_EQ(test::xml_fault(svg), "");
}

// Runs the whole program once in dir with the given seed, then reads back its four files and
// checks the JSON and figure documents. Json::parse throws on malformed JSON, which fails the
// calling test.
RunOutput run_in(const TempDir& dir, std::uint32_t seed) {
  std::FILE* devnull = std::fopen("/dev/null", "w");
  // Both output streams handed to the run point at /dev/null, so only the files written into dir
  // are examined.
  const int status = run_quorandelith({dir.path(), seed, devnull, devnull});
  std::fclose(devnull);
  // The seed in the message tells which run failed, since several tests call this.
  EXPECT_EQ(status, 0) << "seed " << seed;
  RunOutput run{test::read_file(dir.file("QDLoutput.txt")),
                Json::parse(test::read_file(dir.file("QDLresults.json"))),
                test::read_file(dir.file("QDLestimates.tsv"))};
  expect_sound_documents(run.results, test::read_file(dir.file("QDLresults.svg")));
  return run;
}

// Each line must appear in the report after the one before it.
void expect_in_order(const std::string& report, const std::vector<std::string>& lines) {
  // from moves past the end of each match, so the lines must appear in this order and must not
  // overlap. A missing line leaves from where it was, so the lines after it are still searched
  // for.
  std::size_t from = 0;
  for (const std::string& line : lines) {
    const std::size_t at = report.find(line, from);
    EXPECT_NE(at, std::string::npos) << "not found in order: " << line;
    if (at != std::string::npos) from = at + line.size();
  }
}

// Reads one codon's digit from the JSON haplotype string, e.g. "011" with codon 1 gives 1. Expects
// codon 0 to 2 and a string of digits.
int digit(const Json& haplotype, int codon) {
  return haplotype["haplotype"].get<std::string>()[static_cast<std::size_t>(codon)] - '0';
}

// The report's lines of one replicate, rebuilt from the JSON.
std::vector<std::string> replicate_lines(const Json& r, bool simulated) {
  // Builds, in report order, the lines of one replicate from its JSON fields. A difference in a
  // JSON double that shows at the report's precision makes the rebuilt line fail to be found.
  std::vector<std::string> lines;
  const double best = r["max_log_likelihood"];
  const double m = r["ln_multinomial_coefficient"];
  // The field-data heading starts with a blank line and the simulated heading does not, as the
  // report writes them.
  lines.push_back(
      simulated ? format("total no. of records in simulated dataset=%d\n", r["records"].get<int>())
                : format("\ntotal no. of records in field data set=%d\n", r["records"].get<int>()));
  // %20.19f prints nineteen decimals, so the JSON must keep the likelihood at full precision for
  // this line to match.
  lines.push_back(format("maximum log likelihood=%20.19f\n", best));
  lines.push_back(
      format("This contains a constant, the multinomial coefficient, whose log value is %f\n", m));
  lines.push_back(format("so maximum log likelihood excluding multinomial coefficient=%20.19f\n\n",
                         r["max_log_likelihood_excluding_coefficient"].get<double>()));
  // The JSON stores the likelihood without the coefficient separately, and it must equal the exact
  // double subtraction best - m.
  EXPECT_EQ(r["max_log_likelihood_excluding_coefficient"].get<double>(), best - m);
  for (const Json& h : r["haplotypes"])
    lines.push_back(format("best estimate of freq[%d][%d][%d]=%f\n", digit(h, 0), digit(h, 1),
                           digit(h, 2), h["estimate"].get<double>()));
  // A null clone_distribution means no distribution of clones was fitted, and every clone line is
  // skipped.
  const Json& clones = r["clone_distribution"];
  if (!clones.is_null()) {
    lines.push_back(format("best estimate of Poisson or NB_mean=%12.10f\n",
                           clones["NB_mean"]["estimate"].get<double>()));
    // NB_disp is null when the fit has no dispersal, e.g. a Poisson fit. Then its estimate line is
    // left out.
    if (!clones["NB_disp"].is_null())
      lines.push_back(
          format("best estimate of NB_disp=%f\n", clones["NB_disp"]["estimate"].get<double>()));
    lines.push_back(format("best estimate of conditional Poisson or NB_mean=%f\n",
                           clones["conditional_mean"]["estimate"].get<double>()));
    for (const Json& f : clones["fitted"])
      lines.push_back(format("frequency of clonal multiplicity %d if %20.19f\n",
                             f["clones"].get<int>(), f["frequency"].get<double>()));
  }
  // The first haplotype's lower limit stands for all: null means no limits were searched, as in
  // the convergence check, so the replicate's lines end with the estimates.
  if (r["haplotypes"][0]["lower"].is_null()) return lines;  // no limits searched
  lines.push_back("\n\nBest estimates with 95 percent CI for allele frequencies are as follows\n");
  for (const Json& h : r["haplotypes"])
    lines.push_back(format("allele[%d][%d][%d] %f CI %f to %f\n", digit(h, 0), digit(h, 1),
                           digit(h, 2), h["estimate"].get<double>(), h["lower"].get<double>(),
                           h["upper"].get<double>()));
  if (!clones.is_null()) {
    const Json& mean = clones["NB_mean"];
    lines.push_back(format("best estimate of NB or Poisson mean is %f with CI %f to %f\n",
                           mean["estimate"].get<double>(), mean["lower"].get<double>(),
                           mean["upper"].get<double>()));
  }
  // The dispersal, conditional-mean and per-multiplicity limit lines appear only when a dispersal
  // was fitted.
  if (!clones.is_null() && !clones["NB_disp"].is_null()) {
    const Json& disp = clones["NB_disp"];
    const Json& conditional = clones["conditional_mean"];
    lines.push_back(format("best estimate of NB dispersal parameter is %f with CI %f to %f\n",
                           disp["estimate"].get<double>(), disp["lower"].get<double>(),
                           disp["upper"].get<double>()));
    lines.push_back(
        format("conditional mean of NB distribution is %f with 95 percent CI %f to %f\n",
               conditional["estimate"].get<double>(), conditional["lower"].get<double>(),
               conditional["upper"].get<double>()));
    for (const Json& f : clones["fitted"])
      lines.push_back(format("multiplicity %d  freq is %f with values at CI limits %f to %f\n",
                             f["clones"].get<int>(), f["frequency"].get<double>(),
                             f["at_lower_mean"].get<double>(), f["at_upper_mean"].get<double>()));
  }
  // Only accuracy-check replicates carry true_frequency and inside_interval. The bool is printed
  // through %d as 1 or 0.
  if (simulated)
    for (const Json& h : r["haplotypes"])
      lines.push_back(format(
          "for haplotype[%d][%d][%d] best estimate is %f true freq is %f and whether falls into CI "
          "is %d \n",
          digit(h, 0), digit(h, 1), digit(h, 2), h["estimate"].get<double>(),
          h["true_frequency"].get<double>(), h["inside_interval"].get<bool>() ? 1 : 0));
  return lines;
}

std::vector<std::string> all_replicate_lines(const Json& results) {
  // Simulated headings and the true-frequency lines are used only when the run's mode is
  // accuracy_check.
  const bool simulated = results["mode"] == "accuracy_check";
  std::vector<std::string> lines;
  for (const Json& r : results["replicates"]) {
    // Each replicate's lines follow its own "Starting replicate number" heading.
    lines.push_back(format("\nStarting replicate number %d\n\n", r["replicate"].get<int>()));
    for (std::string& line : replicate_lines(r, simulated)) lines.push_back(std::move(line));
  }
  return lines;
}

// " estimated frequency is ..." as estimate_freq_CI writes it.
std::string estimate_text(const Json& line) {
  // A null frequency means nothing was counted, and the report then gives its fixed sentence
  // instead of an estimate.
  if (line["frequency"].is_null())
    return "no counts were obtained so frequencies and CI cannot be estimated\n";
  // %% prints a literal percent sign.
  return format(" estimated frequency is %f with 95%% CI %f -> %f\n",
                line["frequency"].get<double>(), line["lower"].get<double>(),
                line["upper"].get<double>());
}

// The direct-count and prevalence reports, rebuilt from the JSON.
std::vector<std::string> data_lines(const Json& data) {
  std::vector<std::string> lines;
  // The three count blocks are rebuilt in this fixed order, which is the order they must appear in
  // the report.
  for (const char* block : {"moi_1", "moi_up_to_2", "unambiguous"}) {
    const Json& b = data["direct_counts"][block];
    for (const Json& c : b["codons"])
      lines.push_back(format("there were %d mutants from a total of %d so", c["mutants"].get<int>(),
                             c["total"].get<int>()) +
                      estimate_text(c));
    for (const Json& h : b["haplotypes"])
      lines.push_back(format("There were %d haplotypes of type %s from a total of %d so\n",
                             h["count"].get<int>(), h["label"].get<std::string>().c_str(),
                             h["total"].get<int>()) +
                      estimate_text(h));
  }
  for (const Json& c : data["prevalence"]["codons"]) {
    const int codon = c["codon"];
    lines.push_back(format("prevalence of wildtype at position %d is %d out of %d samples\n", codon,
                           c["wildtype"].get<int>(), c["samples"].get<int>()));
    lines.push_back(format("prevalence of mutations at position %d is %d out of %d samples\n\n",
                           codon, c["mutant"].get<int>(), c["samples"].get<int>()));
  }
  // The joint prevalence may be null, and then no combination lines are expected. Each markers
  // string supplies its own trailing space before "is".
  const Json& joint = data["prevalence"]["joint"];
  if (!joint.is_null())
    for (const Json& c : joint["combinations"])
      lines.push_back(format("combination %sis %d out of %d samples\n",
                             c["markers"].get<std::string>().c_str(), c["samples"].get<int>(),
                             joint["samples"].get<int>()));
  return lines;
}

// Splits the TSV into rows on newlines and into cells on tabs. getline yields no cell after a
// trailing tab, and an empty line gives an empty row.
std::vector<std::vector<std::string>> tsv_rows(const std::string& tsv) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(tsv);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

// A TSV cell holds the JSON's double exactly, or NA where the JSON has null.
void expect_cell(const std::string& cell, const Json& value) {
  if (value.is_null()) {
    EXPECT_EQ(cell, "NA");
    return;
  }
  // strtod must consume the whole cell. Comparing with EXPECT_EQ, not a tolerance, means the TSV
  // must write enough digits for the double to read back exactly.
  char* end = nullptr;
  const double read = std::strtod(cell.c_str(), &end);
  EXPECT_EQ(*end, '\0') << cell;
  EXPECT_EQ(read, value.get<double>()) << cell;
}

// One row per replicate and haplotype of the model, holding the JSON's
// estimate and limits.
void expect_tsv_matches(const std::string& tsv, const Json& results) {
  const auto rows = tsv_rows(tsv);
  // ASSERT returns from this function on an empty file, so rows[0] is never read out of range.
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], (std::vector<std::string>{"replicate", "haplotype", "label", "estimate",
                                               "lower", "upper", "direct_estimate", "prevalence"}));
  std::size_t row = 1;
  for (const Json& r : results["replicates"])
    for (const Json& h : r["haplotypes"]) {
      // Haplotypes outside the model have no row, so row advances only for those in the model.
      if (!h["in_model"].get<bool>()) continue;
      // Checked before indexing, so a short file fails here instead of reading past the end.
      ASSERT_LT(row, rows.size());
      const auto& cells = rows[row++];
      // Only columns 0 to 5 are compared here; the direct-estimate and prevalence columns are
      // checked by the tests that know what they should hold.
      ASSERT_EQ(cells.size(), 8u);
      EXPECT_EQ(cells[0], std::to_string(r["replicate"].get<int>()));
      EXPECT_EQ(cells[1], h["haplotype"].get<std::string>());
      EXPECT_EQ(cells[2], h["label"].get<std::string>());
      expect_cell(cells[3], h["estimate"]);
      expect_cell(cells[4], h["lower"]);
      expect_cell(cells[5], h["upper"]);
    }
  // After every haplotype in the model is matched, no rows may be left over.
  EXPECT_EQ(row, rows.size());
}

TEST(ResultsMatchReport, FieldRunWithKnownMoi) {
  TempDir dir;
  ParameterLines lines;
  lines.max_clones = "4";
  test::write_file(dir.file("QDLparameters.txt"), lines.text());
  test::write_file(dir.file("QDLdatafile.txt"), kFieldData);
  // Seed 11 with max_clones 4, data_type 3 and known MOI, so each spoiled record meets the check
  // that rejects it.
  const RunOutput run = run_in(dir, 11);
  const Json& j = run.results;

  EXPECT_EQ(j["completed"], true);
  EXPECT_TRUE(j["stop"].is_null());
  EXPECT_EQ(j["mode"], "field");
  EXPECT_EQ(j["seed"], 11);
  ASSERT_EQ(j["replicates"].size(), 1u);
  // The two calls each search from the start of the report, so the order of replicate lines
  // relative to data lines is not checked.
  expect_in_order(run.report, all_replicate_lines(j));
  expect_in_order(run.report, data_lines(j["data"]));
  expect_tsv_matches(run.tsv, j);

  // Records by hand: 32 read, 24 kept, the rest once each under their
  // first fault.
  const Json& data = j["data"];
  // The first line, the eight spoiled records and 23 more make 32. The kept records are the first
  // line plus the 23, which is 24. The ignored counts add to 8, with record 9 counted only under
  // too_long.
  EXPECT_EQ(data["records_read"], 32);
  EXPECT_EQ(data["records_kept"], 24);
  EXPECT_EQ(data["records_ignored"], Json::parse(R"({"malformed": 1, "too_short": 0,
      "too_long": 2, "invalid_code": 1, "missing_code": 1, "moi_out_of_range": 1,
      "missing_moi": 1, "mixed_with_one_clone": 1, "dhfr_rule": 0,
      "impossible_genotype": 0})"));
  EXPECT_EQ(data["samples_analysed"], 24);
  expect_in_order(run.report,
                  {"\ntotal no.of observations incorporated into Maximum likleihood analysis=24\n"
                   "total number of clones incorporated into Maximum likleihood analysis=" +
                   std::to_string(data["clones_analysed"].get<int>()) + "\n"});
  // The observation cells together must account for every kept record.
  int observed = 0;
  for (const Json& cell : data["observations"]) observed += cell["samples"].get<int>();
  EXPECT_EQ(observed, 24);
  const std::string small_sample =
      "WARNING>>>> sample size is small i.e. 24 while trying to estimate frequencies of eight "
      "haplotypes\nSuggest you need at least 80 observations. You must check robustness by "
      "simulation datasets";
  EXPECT_EQ(data["sample_size_warnings"], Json::array({small_sample}));
  // Beside each estimate: the haplotype counted in unambiguous samples and
  // the share of samples holding its combination of forms.
  const auto rows = tsv_rows(run.tsv);
  // Nine rows means the header plus all eight haplotypes, since with three codons every haplotype
  // is in the model.
  ASSERT_EQ(rows.size(), 9u);
  const Json& counted = data["direct_counts"]["unambiguous"]["haplotypes"];
  const Json& joint = data["prevalence"]["joint"];
  // Column 6 is the unambiguous direct-count frequency. Column 7 is the combination's samples over
  // the joint total, computed here by the same division so the exact comparison holds.
  for (std::size_t h = 0; h < 8; ++h) {
    SCOPED_TRACE(rows[h + 1][1]);
    expect_cell(rows[h + 1][6], counted[h]["frequency"]);
    expect_cell(rows[h + 1][7],
                joint["combinations"][h]["samples"].get<double>() / joint["samples"].get<double>());
  }
  // The first group's pattern replaces each number with #, and text is its first instance. values
  // gives each # position's range over the group: record numbers 2 and 9 give min 2 and max 9,
  // while the other five numbers are the same in both records.
  EXPECT_EQ(j["warnings"][0],
            Json::parse(R"({"kind": "record", "pattern": "WARNING value of # in first codon of )"
                        R"(record # is invalid, it must have value #,#,# or #\nso this record )"
                        R"(will be ignored", "text": "WARNING value of 3 in first codon of )"
                        R"(record 2 is invalid, it must have value 0,1,2 or 99\nso this record )"
                        R"(will be ignored", "count": 2, "first_replicate": 1, )"
                        R"("before_replicates": 0, "values": [{"min": 3, "max": 3}, )"
                        R"({"min": 2, "max": 9}, {"min": 0, "max": 0}, {"min": 1, "max": 1}, )"
                        R"({"min": 2, "max": 2}, {"min": 99, "max": 99}]})"));
  // Every warning of the spoiled records, worked out from the data by hand,
  // each with exactly the lines written with it: the length lines of records
  // 7 and 9 (too long) are no warning. Those that differ only in their
  // numbers are one group, listed by its first text: record 9's bad code
  // joins record 2's.
  struct Group {
    std::string text;
    int count;
  };
  // Listed in order of appearance. The missing-MOI group counts 2 because record 9 is warned for
  // its missing MOI as well as its bad code.
  const std::vector<Group> warnings = {
      {"WARNING value of 3 in first codon of record 2 is invalid, it must have value 0,1,2 or "
       "99\nso this record will be ignored",
       2},
      {"WARNING missing data in second codon of record 3 so this record will be ignored", 1},
      {"WARNING record 4 is invalid because it has less that one clone, more than the max number "
       "of clones permitted so it will be ignored",
       1},
      {"WARNING record 5 has missing data for number of clones so will be ignored", 2},
      {"WARNING for record 6\nmin. number of clones is set as one but one codon is "
       "heterozygous\nso there must be at least two clones SO this record will be ignored",
       1},
      {"WARNING record 8 could not be read as four whole numbers: two 0 0 1\nso this record "
       "will be ignored",
       1},
      {small_sample, 1}};
  // The dump prints the whole warnings array so a wrong count can be diagnosed.
  ASSERT_EQ(j["warnings"].size(), warnings.size()) << j["warnings"].dump(1);
  for (std::size_t n = 0; n < warnings.size(); ++n) {
    EXPECT_EQ(j["warnings"][n]["text"], warnings[n].text) << n;
    EXPECT_EQ(j["warnings"][n]["count"], warnings[n].count) << n;
  }
}

// Fourteen two-codon records, every MOI given as 99 (unknown), so the number of clones comes from
// a fitted distribution.
TEST(ResultsMatchReport, UnknownMoiWithTheNegativeBinomial) {
  TempDir dir;
  ParameterLines lines;
  lines.data_type = "2";
  lines.max_clones = "4";
  lines.clonality_known = "n";
  test::write_file(dir.file("QDLparameters.txt"), lines.text());
  test::write_file(dir.file("QDLdatafile.txt"),
                   "0 0 0 99\n2 0 0 99\n1 0 0 99\n0 2 0 99\n2 2 0 99\n1 1 0 99\n0 1 0 99\n"
                   "0 0 0 99\n2 0 0 99\n0 0 0 99\n1 2 0 99\n2 1 0 99\n0 0 0 99\n2 2 0 99\n");
  const RunOutput run = run_in(dir, 5);
  const Json& j = run.results;
  ASSERT_EQ(j["replicates"].size(), 1u);
  const Json& clones = j["replicates"][0]["clone_distribution"];
  ASSERT_FALSE(clones.is_null());
  EXPECT_EQ(clones["distribution"], "negative_binomial");
  // One fitted frequency for each multiplicity from 1 to max_clones 4.
  EXPECT_EQ(clones["fitted"].size(), 4u);
  expect_in_order(run.report, all_replicate_lines(j));
  expect_in_order(run.report, data_lines(j["data"]));
  expect_tsv_matches(run.tsv, j);
  // The truncation warning the fit meets is listed with its percentage.
  for (const Json& w : j["warnings"]) {
    const std::string text = w["text"];
    // rfind with position 0 tests whether the text starts with the prefix, so only truncation
    // warnings are checked.
    if (text.rfind("may need to increase value of max_clones", 0) != 0) continue;
    EXPECT_NE(text.find("\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" percentage of hosts have greater than max_clones"), std::string::npos);
  }
}

TEST(ResultsMatchReport, ConvergenceCheck) {
  TempDir dir;
  ParameterLines lines;
  lines.data_type = "2";
  lines.max_clones = "4";
  // check_hillclimb with three replicates makes three climbs from random starts over the same
  // field data.
  lines.check_hillclimb = "y";
  lines.required_reps = "3";
  test::write_file(dir.file("QDLparameters.txt"), lines.text());
  test::write_file(dir.file("QDLdatafile.txt"), kFieldData);
  const RunOutput run = run_in(dir, 3);
  const Json& j = run.results;
  EXPECT_EQ(j["mode"], "convergence_check");
  ASSERT_EQ(j["replicates"].size(), 3u);
  // The convergence check searches no limits, so replicate_lines stops each replicate after its
  // estimates.
  for (const Json& r : j["replicates"]) EXPECT_TRUE(r["haplotypes"][0]["lower"].is_null());
  std::vector<std::string> expected = all_replicate_lines(j);
  const Json& c = j["convergence_check"];
  // The summary of the spread across climbs comes after all replicates.
  expected.push_back(format("largest ML was %f lowest was %f\n",
                            c["largest_max_log_likelihood"].get<double>(),
                            c["lowest_max_log_likelihood"].get<double>()));
  for (const Json& h : c["haplotypes"])
    expected.push_back(format("lowest estimate of haplotype[%d][%d][%d] was %f highest was %f\n",
                              digit(h, 0), digit(h, 1), digit(h, 2), h["lowest"].get<double>(),
                              h["highest"].get<double>()));
  expect_in_order(run.report, expected);
  expect_tsv_matches(run.tsv, j);
  // Every replicate read the same file: its warnings were given once each,
  // and the group of the first holds two records' (2 and 9).
  EXPECT_EQ(j["warnings"][0]["count"], 6);
}

TEST(ResultsMatchReport, AccuracyCheck) {
  TempDir dir;
  ParameterLines lines;
  lines.data_type = "2";
  lines.max_clones = "3";
  lines.check_programme_accuracy = "y";
  lines.simulation_transmission_intensity = "L";
  lines.required_dataset_size = "60";
  lines.required_reps = "4";
  // No data file is written, since an accuracy check simulates its own data sets, and the JSON's
  // data is null.
  test::write_file(dir.file("QDLparameters.txt"), lines.text());
  const RunOutput run = run_in(dir, 9);
  const Json& j = run.results;
  EXPECT_EQ(j["mode"], "accuracy_check");
  EXPECT_TRUE(j["data"].is_null());
  ASSERT_EQ(j["replicates"].size(), 4u);
  std::vector<std::string> expected = all_replicate_lines(j);
  // The report prints "[ii1][ii2][ii3]" literally, so only the coverage tells one haplotype's line
  // from another.
  for (const Json& h : j["accuracy_check"]["haplotypes"])
    expected.push_back(format(
        "a proportion %f of true haplotype[ii1][ii2][ii3] frequencies falls within 95 percent CI\n",
        h["coverage"].get<double>()));
  expect_in_order(run.report, expected);
  expect_tsv_matches(run.tsv, j);
  // Simulated data sets have no direct counts or prevalence, so every data row has NA in columns 6
  // and 7, and only the header names them.
  for (const auto& row : tsv_rows(run.tsv)) {
    EXPECT_EQ(row[6], row[0] == "replicate" ? "direct_estimate" : "NA");
    EXPECT_EQ(row[7], row[0] == "replicate" ? "prevalence" : "NA");
  }
}

}  // namespace
}  // namespace qdl
