// The parameter reader: token cutting, lenient conversions, echo lines,
// missing lines; and the validation with its stops.
#include "data/parameter_file.h"

#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>

#include "core/fatal_stop.h"
#include "support/test_support.h"

namespace qdl {
namespace {

using test::CapturedOutput;
using test::ParameterLines;
using test::TempDir;

// Holds both the parameters that were read and all text printed while reading, so one call serves
// tests of values and of echo lines.
struct ReadResult {
  AnalysisParameters params{};
  std::string text;
};

// Each call writes the given text as QDLparameters.txt into its own temporary directory and reads
// it back from there.
ReadResult read_parameters(const std::string& file_text) {
  TempDir dir;
  test::write_file(dir.file("QDLparameters.txt"), file_text);
  ReadResult result;
  CapturedOutput out;
  result.params = read_parameter_file(dir.path(), out.sink());
  result.text = out.text();
  return result;
}

// Only detection_limit differs from ParameterLines' defaults. Each value is echoed in file order,
// doubles in %f form (0.05 as 0.050000) and letters as read.
TEST(ParameterFile, EchoesEveryValueOfAWellFormedFile) {
  ParameterLines lines;
  lines.detection_limit = "0.05";
  const ReadResult r = read_parameters(lines.text());
  EXPECT_EQ(r.text,
            "Now reading input parameters from file QDLparameters.txt\n"
            "data_type read as 3\n"
            "ML_precision read as 3\n"
            "CI_precision read as 2\n"
            "max_clones read as 5\n"
            "lose_minority_clones read as n\n"
            "detection_limit read as 0.050000\n"
            "clonality_known read as y\n"
            "distribution_type read as 0\n"
            "check_hillclimb read as n\n"
            "check_programme_accuracy read as n\n"
            "simulation_transmission_intensity read as H\n"
            "required_dataset_size read as 100\n"
            "required_reps read as 1\n");
}

// Each row puts one line shape on the line of a field and checks what that
// field receives.
TEST(ParameterFile, CutsTheTokenAndConvertsLeniently) {
  // A row holds the text placed on a line, the setter that chooses which field's line gets it, and
  // the check on that field.
  struct Case {
    const char* shape;
    std::function<void(ParameterLines&, const std::string&)> place;
    std::function<void(const AnalysisParameters&)> check;
  };
  const auto on_data_type = [](ParameterLines& l, const std::string& s) { l.data_type = s; };
  const auto on_letter = [](ParameterLines& l, const std::string& s) { l.check_hillclimb = s; };
  const auto on_limit = [](ParameterLines& l, const std::string& s) { l.detection_limit = s; };
  // From these rows: the token ends at a comma, tab or space. A leading space, tab or comma leaves
  // an empty token, giving 0 for an int and '\0' for a letter, while an empty line gives the
  // letter '\n'. Integers take a sign and leading digits and clamp to INT_MAX or INT_MIN. A letter
  // is the token's first character, case kept. Doubles take a leading number and accept nan, and
  // 1e309 overflows to infinity.
  const Case cases[] = {
      {"3,a comment", on_data_type, [](const auto& p) { EXPECT_EQ(p.data_type, 3); }},
      {"y\ta comment", on_letter, [](const auto& p) { EXPECT_EQ(p.check_hillclimb, 'y'); }},
      {"0.05 a comment", on_limit, [](const auto& p) { EXPECT_EQ(p.detection_limit, 0.05); }},
      {" 3", on_data_type, [](const auto& p) { EXPECT_EQ(p.data_type, 0); }},
      {"\t3", on_data_type, [](const auto& p) { EXPECT_EQ(p.data_type, 0); }},
      {",y", on_letter, [](const auto& p) { EXPECT_EQ(p.check_hillclimb, '\0'); }},
      {"", on_data_type, [](const auto& p) { EXPECT_EQ(p.data_type, 0); }},
      {"", on_letter, [](const auto& p) { EXPECT_EQ(p.check_hillclimb, '\n'); }},
      {"three", on_data_type, [](const auto& p) { EXPECT_EQ(p.data_type, 0); }},
      {"-2x", on_data_type, [](const auto& p) { EXPECT_EQ(p.data_type, -2); }},
      {"+4", on_data_type, [](const auto& p) { EXPECT_EQ(p.data_type, 4); }},
      {"99999999999", on_data_type, [](const auto& p) { EXPECT_EQ(p.data_type, INT_MAX); }},
      {"-99999999999", on_data_type, [](const auto& p) { EXPECT_EQ(p.data_type, INT_MIN); }},
      {"yes", on_letter, [](const auto& p) { EXPECT_EQ(p.check_hillclimb, 'y'); }},
      {"Y", on_letter, [](const auto& p) { EXPECT_EQ(p.check_hillclimb, 'Y'); }},
      {".25abc", on_limit, [](const auto& p) { EXPECT_EQ(p.detection_limit, 0.25); }},
      {"nan", on_limit, [](const auto& p) { EXPECT_TRUE(std::isnan(p.detection_limit)); }},
      {"1e309", on_limit, [](const auto& p) { EXPECT_TRUE(std::isinf(p.detection_limit)); }},
  };
  // Every row rebuilds the whole file with just the one line changed, so the other fields stay
  // valid.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("line shape: '") + c.shape + "'");
    ParameterLines lines;
    c.place(lines, c.shape);
    const ReadResult r = read_parameters(lines.text());
    c.check(r.params);
  }
}

TEST(ParameterFile, LineFourteenIsReadOnlyForPartlyKnownMoi) {
  struct Case {
    char clonality_known;
    std::string line_14;  // empty: the file has thirteen lines
    bool given;
    const char* echo;  // empty: none
  };
  const Case cases[] = {
      {'p', "0.4\tshare of measured MOIs\n", true, "measured_moi_share read as 0.400000\n"},
      {'p', "", false, ""},
      {'y', "0.4\n", false, ""},
      {'n', "a note after the parameters\n", false, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clonality_known + c.line_14);
    ParameterLines lines;
    lines.clonality_known = std::string(1, c.clonality_known);
    const ReadResult r = read_parameters(lines.text() + c.line_14);
    EXPECT_EQ(r.params.measured_moi_share_given, c.given);
    if (c.given) {
      EXPECT_DOUBLE_EQ(r.params.measured_moi_share, 0.4);
    }
    const std::string last_echo = "required_reps read as 1\n";
    // Everything printed after the last regular echo must match the case's expected echo exactly.
    EXPECT_EQ(r.text.substr(r.text.find(last_echo) + last_echo.size()), c.echo);
  }
}

TEST(ParameterFile, MissingLinesAreReportedWithoutLineEnds) {
  // Ten lines: lines 11 to 13 are missing, and line 11 has its own message.
  const std::string text = ParameterLines().text();
  // Copies the default file up to and including its tenth newline.
  std::string ten_lines;
  int count = 0;
  for (char c : text) {
    if (count == 10) break;
    ten_lines += c;
    if (c == '\n') ++count;
  }
  const ReadResult r = read_parameters(ten_lines);
  const std::string tail =
      "check_programme_accuracy read as n\n"
      "problem reading parameter for simulation_transmission_intensity"
      "problem reading external parameters"
      "problem reading external parameters";
  ASSERT_GE(r.text.size(), tail.size());
  EXPECT_EQ(r.text.substr(r.text.size() - tail.size()), tail);
  // Fields whose lines are absent keep the zero values they started with.
  EXPECT_EQ(r.params.simulation_transmission_intensity, '\0');
  EXPECT_EQ(r.params.required_dataset_size, 0);
  EXPECT_EQ(r.params.required_reps, 0);
}

TEST(ParameterFile, LineLongerThanTheBufferIsReadInPieces) {
  // 1999 characters fill one read; the rest of the line becomes line 2.
  ParameterLines lines;
  lines.data_type = "3" + std::string(1998, 'x') + "7";
  const ReadResult r = read_parameters(lines.text());
  EXPECT_EQ(r.params.data_type, 3);
  EXPECT_EQ(r.params.ML_precision, 7);
  EXPECT_EQ(r.params.CI_precision, 3);  // the old ML_precision line
}

// An empty directory makes the open fail; the reader prints the message and throws FatalStop.
TEST(ParameterFile, MissingFileStopsTheRun) {
  TempDir dir;
  CapturedOutput out;
  EXPECT_THROW(read_parameter_file(dir.path(), out.sink()), FatalStop);
  EXPECT_EQ(out.text(), "cannot open QDLparameters file QDLparameters.txt for reading\n");
}

// A directory under the file's name also fails to open and gives the same message as a missing
// file.
TEST(ParameterFile, DirectoryInPlaceOfTheFileIsNotReadable) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("QDLparameters.txt").c_str(), 0700), 0);
  CapturedOutput out;
  EXPECT_THROW(read_parameter_file(dir.path(), out.sink()), FatalStop);
  EXPECT_EQ(out.text(), "cannot open QDLparameters file QDLparameters.txt for reading\n");
}

// A set that validate_parameters accepts without output. Each validation case changes only what it
// tests.
AnalysisParameters valid_parameters() {
  AnalysisParameters p{};
  p.data_type = 3;
  p.ML_precision = 3;
  p.CI_precision = 2;
  p.max_clones = 5;
  p.lose_minority_clones = 'n';
  p.detection_limit = 0.1;
  p.clonality_known = 'y';
  p.distribution_type = 0;
  p.check_hillclimb = 'n';
  p.check_programme_accuracy = 'n';
  p.simulation_transmission_intensity = 'H';
  p.required_dataset_size = 100;
  p.required_reps = 1;
  return p;
}

TEST(ParameterValidation, StopsOnEachRefusedSetting) {
  struct Case {
    const char* what;
    std::function<void(AnalysisParameters&)> change;
    const char* message;  // empty: the parameters pass
  };
  const Case cases[] = {
      {"lower-case intensity", [](auto& p) { p.simulation_transmission_intensity = 'h'; },
       "Error reading intensity of transmission to be used for simulations. Must be either H or "
       "L\n"},
      {"both checks", [](auto& p) { p.check_hillclimb = p.check_programme_accuracy = 'y'; },
       "Error cannot check hillclimbing algorithm and programme accuarcy at the same time\n"},
      {"max_clones 0", [](auto& p) { p.max_clones = 0; },
       "ERROR in QDLparameters.txt: max_clones is 0 but must lie between 1 and 20\n"},
      {"max_clones 21", [](auto& p) { p.max_clones = 21; },
       "ERROR in QDLparameters.txt: max_clones is 21 but must lie between 1 and 20\n"},
      {"max_clones 1", [](auto& p) { p.max_clones = 1; }, ""},
      {"max_clones 20", [](auto& p) { p.max_clones = 20; }, ""},
      {"ML_precision 0", [](auto& p) { p.ML_precision = 0; },
       "ERROR in QDLparameters.txt: ML_precision is 0 but must lie between 1 and 15\n"},
      {"CI_precision 16", [](auto& p) { p.CI_precision = 16; },
       "ERROR in QDLparameters.txt: CI_precision is 16 but must lie between 1 and 15\n"},
      {"CI_precision 15", [](auto& p) { p.CI_precision = 15; }, ""},
      {"detection_limit nan", [](auto& p) { p.detection_limit = std::nan(""); },
       "ERROR in QDLparameters.txt: detection_limit is nan but must be a number\n"},
      {"detection_limit 0 with lost clones",
       [](auto& p) {
         p.lose_minority_clones = 'y';
         p.detection_limit = 0.0;
       },
       "ERROR in QDLparameters.txt: detection_limit is 0.000000 but must lie strictly between 0 "
       "and 1 when lose_minority_clones is y\n"},
      {"detection_limit 1 with lost clones",
       [](auto& p) {
         p.lose_minority_clones = 'y';
         p.detection_limit = 1.0;
       },
       "ERROR in QDLparameters.txt: detection_limit is 1.000000 but must lie strictly between 0 "
       "and 1 when lose_minority_clones is y\n"},
      {"detection_limit 0 without lost clones", [](auto& p) { p.detection_limit = 0.0; }, ""},
      {"detection_limit above one half with lost clones",
       [](auto& p) {
         p.lose_minority_clones = 'y';
         p.detection_limit = 0.6;
       },
       "ERROR in QDLparameters.txt: detection_limit is 0.600000 but must be at most 0.5 when "
       "lose_minority_clones is y, since only a minority of a sample's clones can go unseen\n"},
      {"detection_limit one half with lost clones",
       [](auto& p) {
         p.lose_minority_clones = 'y';
         p.detection_limit = 0.5;
       },
       ""},
      {"detection_limit above one half without lost clones",
       [](auto& p) { p.detection_limit = 0.6; }, ""},
      {"distribution_type 3, MOI unknown",
       [](auto& p) {
         p.clonality_known = 'n';
         p.distribution_type = 3;
       },
       "ERROR in QDLparameters.txt: distribution_type is 3 but must be 0, 1 or 2 when "
       "clonality_known is n\n"},
      {"distribution_type 3, MOI known", [](auto& p) { p.distribution_type = 3; }, ""},
      {"distribution_type 3, MOI partly known",
       [](auto& p) {
         p.clonality_known = 'p';
         p.distribution_type = 3;
       },
       "ERROR in QDLparameters.txt: distribution_type is 3 but must be 0, 1 or 2 when "
       "clonality_known is p\n"},
      {"MOI partly known in a field analysis, no line 14", [](auto& p) { p.clonality_known = 'p'; },
       ""},
      {"MOI partly known in an accuracy check, no line 14",
       [](auto& p) {
         p.clonality_known = 'p';
         p.check_programme_accuracy = 'y';
       },
       "ERROR in QDLparameters.txt: line 14, measured_moi_share, is missing but the accuracy "
       "check needs it when clonality_known is p\n"},
      {"MOI partly known in an accuracy check, share 1",
       [](auto& p) {
         p.clonality_known = 'p';
         p.check_programme_accuracy = 'y';
         p.measured_moi_share_given = true;
         p.measured_moi_share = 1.0;
       },
       ""},
      {"measured_moi_share above 1",
       [](auto& p) {
         p.clonality_known = 'p';
         p.measured_moi_share_given = true;
         p.measured_moi_share = 1.5;
       },
       "ERROR in QDLparameters.txt: measured_moi_share (line 14) is 1.500000 but must lie "
       "between 0 and 1\n"},
      {"dataset size 0 in accuracy check",
       [](auto& p) {
         p.check_programme_accuracy = 'y';
         p.required_dataset_size = 0;
       },
       "ERROR in QDLparameters.txt: required_dataset_size is 0 but must lie between 1 and 5000 "
       "when check_programme_accuracy is y\n"},
      {"dataset size 5001 in accuracy check",
       [](auto& p) {
         p.check_programme_accuracy = 'y';
         p.required_dataset_size = 5001;
       },
       "ERROR in QDLparameters.txt: required_dataset_size is 5001 but must lie between 1 and "
       "5000 when check_programme_accuracy is y\n"},
      {"dataset size 0 in field analysis", [](auto& p) { p.required_dataset_size = 0; }, ""},
      {"no replicates in convergence check",
       [](auto& p) {
         p.check_hillclimb = 'y';
         p.required_reps = 0;
       },
       "ERROR in QDLparameters.txt: required_reps is 0 but must be at least 1 when "
       "check_hillclimb or check_programme_accuracy is y\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AnalysisParameters read = valid_parameters();
    c.change(read);
    CapturedOutput out;
    if (c.message[0] == '\0') {
      // The returned copy is not needed here; its required_reps is checked in the next test.
      EXPECT_NO_THROW(static_cast<void>(validate_parameters(read, out.sink())));
      EXPECT_EQ(out.text(), "");
    } else {
      EXPECT_THROW(static_cast<void>(validate_parameters(read, out.sink())), FatalStop);
      EXPECT_EQ(out.text(), c.message);
    }
  }
}

// Outside both check modes the returned copy has required_reps forced to 1, while either check
// mode keeps the 50 that was read.
TEST(ParameterValidation, ForcesOneReplicateOutsideTheCheckModes) {
  struct Case {
    char hillclimb, accuracy;
    int reps_after;
  };
  for (const Case c : {Case{'n', 'n', 1}, Case{'y', 'n', 50}, Case{'n', 'y', 50}}) {
    AnalysisParameters read = valid_parameters();
    read.check_hillclimb = c.hillclimb;
    read.check_programme_accuracy = c.accuracy;
    read.required_reps = 50;
    CapturedOutput out;
    const AnalysisParameters in_force = validate_parameters(read, out.sink());
    EXPECT_EQ(in_force.required_reps, c.reps_after);
    // validate_parameters returns the settings in force as a new value and leaves its argument as
    // it was.
    EXPECT_EQ(read.required_reps, 50);
  }
}

}  // namespace
}  // namespace qdl
