// Reading QDLtruth.tsv, the truth an accuracy check over L loci simulates.
#include "analysis/loci_truth_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "core/fatal_stop.h"
#include "data/loci_data_file.h"
#include "io/input_file.h"
#include "io/whole_file.h"
#include "model/loci_observations.h"

namespace qdl {
namespace {

// The whitespace-separated fields of a truth line.
std::vector<std::string> truth_fields(const std::string& line) {
  std::istringstream stream(line);
  std::vector<std::string> fields;
  for (std::string field; stream >> field;) fields.push_back(field);
  return fields;
}

// The whole field as a finite number, or none.
std::optional<double> truth_number(const std::string& field) {
  char* end = nullptr;
  const double value = std::strtod(field.c_str(), &end);
  if (end == field.c_str() || *end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

[[noreturn]] void refuse_truth_line(OutputSink& out, int line, const std::string& fault) {
  out.write("ERROR in %s line %d: %s\n", kLociTruthFile, line, fault.c_str());
  fatal_stop(out);
}

// A clone parameter: a positive number.
double positive_parameter(const std::string& name, const std::string& field, int line,
                          OutputSink& out) {
  const std::optional<double> value = truth_number(field);
  if (!value || *value <= 0.0)
    refuse_truth_line(out, line,
                      "the " + name + " is '" + field + "' but must be a number above 0");
  return *value;
}

}  // namespace

LociTruth parse_loci_truth(const std::string& text, int loci, OutputSink& out) {
  const int haplotypes = loci_haplotype_count(loci);
  LociTruth truth;
  truth.frequencies.assign(static_cast<std::size_t>(haplotypes), 0.0);
  std::vector<int> given_on(static_cast<std::size_t>(haplotypes), 0);
  int mean_line = 0;
  int dispersal_line = 0;
  // A UTF-8 byte-order mark at the very start is skipped, so the first key compares equal to
  // "mean" or to a haplotype as written.
  std::size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  // Every physical line counts towards number, including skipped ones, so messages name the line
  // an editor shows; text ending in a newline adds no empty last line, because start then equals
  // text.size().
  for (int number = 1; start < text.size(); ++number) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // A trailing carriage return is removed so CRLF files parse like LF files.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Splitting on >> treats tabs and blanks alike and merges runs of them; a blank or
    // whitespace-only line gives no fields and is skipped.
    const std::vector<std::string> fields = truth_fields(line);
    // Each field from >> is non-empty, so front() is safe; a first field such as "#note" marks the
    // line as a comment even without a following blank.
    if (fields.empty() || fields.front().front() == '#') continue;
    if (fields.size() != 2)
      refuse_truth_line(out, number,
                        "a line holds two fields, a haplotype (or mean, or dispersal) and its "
                        "value, but this one holds " +
                            std::to_string(fields.size()));
    const std::string& key = fields[0];
    if (key == "mean" || key == "dispersal") {
      // seen refers to mean_line or dispersal_line, so a single test catches a repeat of either
      // key, and a non-zero value later tells the kind of distribution.
      int& seen = key == "mean" ? mean_line : dispersal_line;
      if (seen != 0)
        refuse_truth_line(
            out, number,
            "the " + key + " is given twice (first on line " + std::to_string(seen) + ")");
      seen = number;
      const double value = positive_parameter(key, fields[1], number, out);
      if (key == "mean")
        truth.clones.mean = value;
      else
        truth.clones.dispersal = value;
      continue;
    }
    // The length and digit checks come before stoul, so h always lies below 2^loci: with 3 loci,
    // "101" becomes index 5 and "1010" is refused here.
    if (static_cast<int>(key.size()) != loci)
      refuse_truth_line(out, number,
                        "the haplotype '" + key + "' has " + std::to_string(key.size()) +
                            " digits, but " + kLociDataFile + " has " + std::to_string(loci) +
                            (loci == 1 ? " locus" : " loci"));
    if (key.find_first_not_of("01") != std::string::npos)
      refuse_truth_line(out, number,
                        "the haplotype '" + key +
                            "' must be written with the digits 0 (wildtype) and 1 (mutant) only");
    // Base 2 makes the first locus the most significant digit, as LociTruth::frequencies expects:
    // "100" is index 4.
    const std::size_t h = std::stoul(key, nullptr, 2);
    // given_on holds the line that first listed each haplotype; 0 means not yet listed, which
    // works because line numbers start at 1.
    if (given_on[h] != 0)
      refuse_truth_line(out, number,
                        "the haplotype " + key + " is given twice (first on line " +
                            std::to_string(given_on[h]) + ")");
    given_on[h] = number;
    const std::optional<double> frequency = truth_number(fields[1]);
    // Both ends are allowed, so a haplotype may be listed with frequency 0 or 1.
    if (!frequency || *frequency < 0.0 || *frequency > 1.0)
      refuse_truth_line(
          out, number,
          "the frequency of " + key + " is '" + fields[1] + "' but must be a number from 0 to 1");
    truth.frequencies[h] = *frequency;
  }
  double sum = 0.0;
  for (const double f : truth.frequencies) sum += f;
  // Haplotypes never listed add their 0, so 0.6 + 0.3 + 0.1 passes, while 0.6 + 0.3 alone sums to
  // 0.9 and stops the run.
  if (!(std::fabs(sum - 1.0) <= kTruthSumTolerance)) {
    out.write(
        "ERROR in %s: the haplotype frequencies sum to %.12g, but must sum to 1 (within %g)\n",
        kLociTruthFile, sum, kTruthSumTolerance);
    fatal_stop(out);
  }
  if (mean_line == 0) {
    out.write(
        "ERROR in %s: no line gives the mean of the clone distribution (mean and its value; "
        "dispersal and its value for a negative binomial)\n",
        kLociTruthFile);
    fatal_stop(out);
  }
  // Without a dispersal line the kind is Poisson and clones.dispersal keeps its default value.
  truth.kind = dispersal_line != 0 ? CloneDistributionKind::kNegativeBinomial
                                   : CloneDistributionKind::kPoisson;
  return truth;
}

std::optional<LociTruth> read_loci_truth_file(const std::string& directory, int loci,
                                              OutputSink& out) {
  const std::string path = path_in(directory, kLociTruthFile);
  std::FILE* stream = open_input_file(path);
  // When the open fails, a path that is not a regular file stops the run; a plain fopen that also
  // fails counts as no truth file, while one that succeeds means the file exists but could not be
  // opened for input, which stops the run.
  if (stream == nullptr) {
    if (!regular_or_missing(path)) {
      out.write("cannot read %s: it is not a regular file\n", kLociTruthFile);
      fatal_stop(out);
    }
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe == nullptr) return std::nullopt;
    std::fclose(probe);
    out.write("cannot open %s for reading\n", kLociTruthFile);
    fatal_stop(out);
  }
  std::string text;
  const bool read = read_rest(stream, text);
  // The stream is closed before the read result is checked, so it is closed on both paths.
  std::fclose(stream);
  if (!read) {
    out.write("error reading %s\n", kLociTruthFile);
    fatal_stop(out);
  }
  return parse_loci_truth(text, loci, out);
}

}  // namespace qdl
