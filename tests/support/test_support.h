// Helpers shared by the tests: tolerant float comparison, temporary working
// directories, captured report text, running the built program, and random
// sources with a known stream.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "core/analysis_state.h"
#include "core/output_sink.h"
#include "core/random_source.h"
#include "core/settings.h"

namespace qdl::test {

// Passes when |expected - actual| <= rel_tol * |expected| + abs_tol. A NaN
// never passes; an infinity matches only the same infinity.
::testing::AssertionResult near(double expected, double actual, double rel_tol, double abs_tol);

// A fresh directory under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& text);
std::string read_file(const std::string& path);

// An OutputSink over an anonymous temporary file whose text can be read back.
class CapturedOutput {
 public:
  CapturedOutput();
  ~CapturedOutput();
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;
  OutputSink& sink() { return *sink_; }
  std::string text();

 private:
  std::FILE* file_;
  std::unique_ptr<OutputSink> sink_;
};

// The result of running the built program.
struct ProcessResult {
  int status;           // exit status, or 128 + signal number
  std::string console;  // standard output
  std::string errors;   // standard error
};

// How to start the built program, beyond its working folder.
struct ProgramOptions {
  std::vector<std::string> args;       // command-line arguments after the program's name
  long file_size_limit = 0;            // bytes a file may grow to (RLIMIT_FSIZE); 0: no limit
  bool close_standard_output = false;  // start it with descriptor 1 closed
  int timeout_seconds = 0;             // killed (SIGKILL) after this long; 0: no limit
};

// The built quorandelith started in `directory`, running beside the test
// until wait(); killed if still running when the object goes.
class BackgroundProgram {
 public:
  BackgroundProgram(const std::string& directory, const ProgramOptions& options);
  ~BackgroundProgram();
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  void signal(int signal_number);
  // Waits for it to end, at most `timeout_seconds` (0: no limit) before
  // killing it with SIGKILL.
  ProcessResult wait(int timeout_seconds);

 private:
  std::unique_ptr<TempDir> capture_;
  pid_t pid_ = -1;
  bool waited_ = false;
};

// Runs the built quorandelith in `directory`.
ProcessResult run_program(const std::string& directory);
// The same with command-line arguments after the program's name.
ProcessResult run_program(const std::string& directory, const std::vector<std::string>& args);
ProcessResult run_program(const std::string& directory, const ProgramOptions& options);

// Thirteen parameter lines, in file order, for writing QDLparameters.txt.
struct ParameterLines {
  std::string data_type = "3";
  std::string ML_precision = "3";
  std::string CI_precision = "2";
  std::string max_clones = "5";
  std::string lose_minority_clones = "n";
  std::string detection_limit = "0.1";
  std::string clonality_known = "y";
  std::string distribution_type = "0";
  std::string check_hillclimb = "n";
  std::string check_programme_accuracy = "n";
  std::string simulation_transmission_intensity = "H";
  std::string required_dataset_size = "100";
  std::string required_reps = "1";
  std::string text() const;
};

// A convergence check of `replicates` replicates on one codon that runs in
// a moment: the parameters the tests of whole commands run.
ParameterLines small_convergence_check(int replicates);

// A folder `name` made in `base` holding the parameter file of `p` and the
// data file `data`; returns its path.
std::string folder_with(const TempDir& base, const std::string& name, const ParameterLines& p,
                        const char* data);

// The parameters of a folder of loci with the MOI unknown and a Poisson
// fitted, capped at `max_clones`.
ParameterLines loci_poisson_parameters(int max_clones);

// A folder `name` made in `base` holding the parameter file of `p` and the
// loci file `loci`; returns its path.
std::string loci_folder_with(const TempDir& base, const std::string& name, const ParameterLines& p,
                             const char* loci);

// Every file and folder under `directory`, by its path below it, with the
// file's contents ("(folder)" for a folder): what a command left.
std::map<std::string, std::string> files_under(const std::string& directory);

// A state with parameters set as for a plain field analysis of `data_type`,
// haplotype_allowed marked and Ln_factorial filled, everything else zero.
std::unique_ptr<AnalysisState> make_state(int data_type = 3, int max_clones = 5,
                                          char clonality_known = 'y');

// The settings of the parameters of `state`, read and in force alike.
Settings settings_of(const AnalysisState& state);

// A random source that plays back the given integers, then fails the test.
class ScriptedRandom : public RandomSource {
 public:
  explicit ScriptedRandom(std::deque<int> values) : values_(std::move(values)) {}
  int next_int15() override;
  void push(int value) { values_.push_back(value); }

 private:
  std::deque<int> values_;
};

// Checks every replicate of a QDLresults.json document that has limits:
// each haplotype of the model, NB_mean and NB_disp lie inside their own
// limits (lower <= estimate <= upper, at full precision).
void expect_estimates_inside_limits(const nlohmann::json& results);

// The report with its start-time line replaced by a fixed text, for
// comparing whole reports.
std::string mask_start_time(const std::string& report);

}  // namespace qdl::test
