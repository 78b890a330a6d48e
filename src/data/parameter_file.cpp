// QDLparameters.txt: one value per line, the value ending at the first tab,
// blank or comma, so that a comment may follow it on the same line.
#include "data/parameter_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/fatal_stop.h"
#include "core/parameter_rules.h"
#include "data/data_mode.h"
#include "data/loci_data_file.h"
#include "io/input_file.h"

namespace qdl {
namespace {

// fgets stops at 1999 characters, so the rest of a longer line is read as the next parameter line.
constexpr int kLineBuffer = 2000;  // at most 1999 characters of a line per read
constexpr int kParameterLines = 13;
constexpr int kIntensityLine = 11;
constexpr int kMaxPrecisionLevels = 15;  // steps below 1e-15 vanish in a double
constexpr int kMaxDatasetSize = 5000;    // counts must index Ln_factorial

// Ends the token at the first tab, blank or comma.
void cut_token(char* line) {
  // Leaves the line end in place when no separator comes before it: "5\n" stays "5\n". The numeric
  // conversions stop at it, and the character parameters read only the first character.
  for (char* c = line; *c != '\0'; ++c) {
    if (*c == '\t' || *c == ' ' || *c == ',') {
      *c = '\0';
      return;
    }
  }
}

// Stores the token of parameter line `line` and writes its echo.
void store_parameter(AnalysisParameters& p, int line, const char* token, ParameterLine1 line_1,
                     OutputSink& out) {
  switch (line) {
    case 1:
      // With the loci word, the token is not read at all, and data_type stays 0.
      if (line_1 == ParameterLine1::loci_word) {
        // The folder's data file names the loci: line 1 holds the word that
        // says so, and no data_type.
        p.data_type = 0;
        out.write("line 1 read as %s: the analysis of %s\n", kLociModeWord, kLociDataFile);
        break;
      }
      p.data_type = lenient_int(token);
      out.write("data_type read as %d\n", p.data_type);
      break;
    case 2:
      p.ML_precision = lenient_int(token);
      out.write("ML_precision read as %d\n", p.ML_precision);
      break;
    case 3:
      p.CI_precision = lenient_int(token);
      out.write("CI_precision read as %d\n", p.CI_precision);
      break;
    case 4:
      p.max_clones = lenient_int(token);
      out.write("max_clones read as %d\n", p.max_clones);
      break;
    case 5:
      // Only the first character is kept, so "yes" reads as 'y'. A line starting with a blank, tab
      // or comma gives '\0', and an empty line gives its line end.
      p.lose_minority_clones = token[0];
      out.write("lose_minority_clones read as %c\n", p.lose_minority_clones);
      break;
    case 6:
      p.detection_limit = lenient_double(token);
      out.write("detection_limit read as %f\n", p.detection_limit);
      break;
    case 7:
      p.clonality_known = token[0];
      out.write("clonality_known read as %c\n", p.clonality_known);
      break;
    case 8:
      p.distribution_type = lenient_int(token);
      out.write("distribution_type read as %d\n", p.distribution_type);
      break;
    case 9:
      p.check_hillclimb = token[0];
      out.write("check_hillclimb read as %c\n", p.check_hillclimb);
      break;
    case 10:
      p.check_programme_accuracy = token[0];
      out.write("check_programme_accuracy read as %c\n", p.check_programme_accuracy);
      break;
    case 11:
      p.simulation_transmission_intensity = token[0];
      out.write("simulation_transmission_intensity read as %c\n",
                p.simulation_transmission_intensity);
      break;
    case 12:
      p.required_dataset_size = lenient_int(token);
      out.write("required_dataset_size read as %d\n", p.required_dataset_size);
      break;
    default:
      p.required_reps = lenient_int(token);
      out.write("required_reps read as %d\n", p.required_reps);
      break;
  }
}

// Line 14 exists only for partly known MOI, so a file of thirteen lines, or
// one with notes after them, reads as it always did for 'y' and 'n'.
void read_measured_moi_share(AnalysisParameters& p, std::FILE* file, OutputSink& out) {
  p.measured_moi_share_given = false;
  p.measured_moi_share = 0.0;
  if (p.clonality_known != kMoiPartlyKnown) return;
  char line[kLineBuffer];
  if (std::fgets(line, kLineBuffer, file) == nullptr) return;
  cut_token(line);
  p.measured_moi_share_given = true;
  p.measured_moi_share = lenient_double(line);
  out.write("measured_moi_share read as %f\n", p.measured_moi_share);
}

}  // namespace

// strtol returns a long, which is clamped here: on a platform with 64-bit long, "3000000000" gives
// INT_MAX. A value beyond long itself comes back as LONG_MAX or LONG_MIN and is clamped the same
// way.
int lenient_int(const char* token) {
  errno = 0;
  const long value = std::strtol(token, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

double lenient_double(const char* token) {
  return std::strtod(token, nullptr);
}

// cut_token writes a '\0' inside the string, and the resize drops everything after it. The line
// end is then stripped: "12\r\n" gives "12", and "4 rest\n" gives "4".
std::string parameter_token(const std::string& line) {
  std::string token = line;
  cut_token(token.data());
  token.resize(std::strlen(token.c_str()));
  while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
  return token;
}

namespace {

// clonality_known 'p' fits the clone distribution as 'n' does, and its
// accuracy check needs the share of samples whose MOI is measured.
void validate_partly_known_moi(const AnalysisParameters& p, OutputSink& out) {
  if (p.clonality_known != kMoiPartlyKnown) return;
  // Same range as validate_parameters requires for 'n', since 'p' fits the clone distribution the
  // same way.
  if (p.distribution_type < 0 || p.distribution_type > 2) {
    out.write(
        "ERROR in QDLparameters.txt: distribution_type is %d but must be 0, 1 or 2 when "
        "clonality_known is p\n",
        p.distribution_type);
    fatal_stop(out);
  }
  // Written as a negated range so that a NaN share is rejected too.
  if (p.measured_moi_share_given && !(p.measured_moi_share >= 0.0 && p.measured_moi_share <= 1.0)) {
    out.write(
        "ERROR in QDLparameters.txt: measured_moi_share (line 14) is %f but must lie between 0 "
        "and 1\n",
        p.measured_moi_share);
    fatal_stop(out);
  }
  if (p.check_programme_accuracy == 'y' && !p.measured_moi_share_given) {
    out.write(
        "ERROR in QDLparameters.txt: line 14, measured_moi_share, is missing but the accuracy "
        "check needs it when clonality_known is p\n");
    fatal_stop(out);
  }
}

}  // namespace

bool parameter_file_missing(const std::string& directory) {
  // lstat rather than stat, so a dangling link counts as present. Only ENOENT counts as missing;
  // any other failure, such as a denied search, returns false.
  struct stat info {};
  return lstat(path_in(directory, "QDLparameters.txt").c_str(), &info) != 0 && errno == ENOENT;
}

AnalysisParameters read_parameter_file(const std::string& directory, OutputSink& out,
                                       ParameterLine1 line_1) {
  std::FILE* file = open_input_file(path_in(directory, "QDLparameters.txt"));
  if (file == nullptr) {
    out.write("cannot open QDLparameters file %s for reading\n", "QDLparameters.txt");
    fatal_stop(out);
  }
  out.write("Now reading input parameters from file QDLparameters.txt\n");

  // Value-initialised, so a line that cannot be read leaves its field zero and its character
  // fields '\0'.
  AnalysisParameters read{};
  char line[kLineBuffer];
  for (int number = 1; number <= kParameterLines; ++number) {
    // After the end of the file each later line also fails, and each one writes its own message;
    // the loop still runs all thirteen lines.
    if (std::fgets(line, kLineBuffer, file) == nullptr) {
      if (number == kIntensityLine) {
        out.write("problem reading parameter for simulation_transmission_intensity");
      } else {
        out.write("problem reading external parameters");
      }
      continue;
    }
    cut_token(line);
    store_parameter(read, number, line, line_1, out);
  }
  read_measured_moi_share(read, file, out);
  std::fclose(file);
  return read;
}

AnalysisParameters validate_parameters(const AnalysisParameters& read, OutputSink& out) {
  // Works on a copy; the parameters as read stay unchanged for the caller.
  AnalysisParameters p = read;
  if (p.simulation_transmission_intensity != 'H' && p.simulation_transmission_intensity != 'L') {
    out.write(
        "Error reading intensity of transmission to be used for simulations. Must be either H or "
        "L\n");
    fatal_stop(out);
  }
  if (p.check_hillclimb == 'y' && p.check_programme_accuracy == 'y') {
    out.write(
        "Error cannot check hillclimbing algorithm and programme accuarcy at the same time\n");
    fatal_stop(out);
  }
  // required_reps is forced to 1 before the checks, so the required_reps test below can only fail
  // in a check mode.
  const bool check_mode = p.check_hillclimb == 'y' || p.check_programme_accuracy == 'y';
  if (!check_mode) p.required_reps = 1;

  // Values the tables, the searches and the divisions of the analysis cannot
  // work with.
  if (p.max_clones < 1 || p.max_clones > kMaxClonesLimit) {
    out.write("ERROR in QDLparameters.txt: max_clones is %d but must lie between 1 and %d\n",
              p.max_clones, kMaxClonesLimit);
    fatal_stop(out);
  }
  if (p.ML_precision < 1 || p.ML_precision > kMaxPrecisionLevels) {
    out.write("ERROR in QDLparameters.txt: ML_precision is %d but must lie between 1 and %d\n",
              p.ML_precision, kMaxPrecisionLevels);
    fatal_stop(out);
  }
  if (p.CI_precision < 1 || p.CI_precision > kMaxPrecisionLevels) {
    out.write("ERROR in QDLparameters.txt: CI_precision is %d but must lie between 1 and %d\n",
              p.CI_precision, kMaxPrecisionLevels);
    fatal_stop(out);
  }
  // NaN is rejected whatever lose_minority_clones is, since it fails every comparison made below.
  if (std::isnan(p.detection_limit)) {
    out.write("ERROR in QDLparameters.txt: detection_limit is %f but must be a number\n",
              p.detection_limit);
    fatal_stop(out);
  }
  // When detection_limit_allowed holds, the two lose_minority_clones checks that follow are passed
  // over.
  const bool limit_allowed = detection_limit_allowed(p.detection_limit);
  if (p.lose_minority_clones == 'y' && !limit_allowed &&
      !(p.detection_limit > 0.0 && p.detection_limit < 1.0)) {
    out.write(
        "ERROR in QDLparameters.txt: detection_limit is %f but must lie strictly between 0 and 1 "
        "when lose_minority_clones is y\n",
        p.detection_limit);
    fatal_stop(out);
  }
  // Above one half the rule would lose both forms of some samples, and the
  // simulation and the likelihood would resolve that differently.
  if (p.lose_minority_clones == 'y' && !limit_allowed) {
    out.write(
        "ERROR in QDLparameters.txt: detection_limit is %f but must be at most 0.5 when "
        "lose_minority_clones is y, since only a minority of a sample's clones can go unseen\n",
        p.detection_limit);
    fatal_stop(out);
  }
  // distribution_type is checked only for 'n' here and for 'p' in validate_partly_known_moi; under
  // 'y' it is not checked.
  if (p.clonality_known == 'n' && (p.distribution_type < 0 || p.distribution_type > 2)) {
    out.write(
        "ERROR in QDLparameters.txt: distribution_type is %d but must be 0, 1 or 2 when "
        "clonality_known is n\n",
        p.distribution_type);
    fatal_stop(out);
  }
  validate_partly_known_moi(p, out);
  // The dataset size is bounded only when the accuracy check will simulate datasets; otherwise any
  // value passes.
  if (p.check_programme_accuracy == 'y' &&
      (p.required_dataset_size < 1 || p.required_dataset_size > kMaxDatasetSize)) {
    out.write(
        "ERROR in QDLparameters.txt: required_dataset_size is %d but must lie between 1 and %d "
        "when check_programme_accuracy is y\n",
        p.required_dataset_size, kMaxDatasetSize);
    fatal_stop(out);
  }
  if (check_mode && p.required_reps < 1) {
    out.write(
        "ERROR in QDLparameters.txt: required_reps is %d but must be at least 1 when "
        "check_hillclimb or check_programme_accuracy is y\n",
        p.required_reps);
    fatal_stop(out);
  }
  return p;
}

}  // namespace qdl
