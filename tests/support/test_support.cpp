// Helpers shared by the tests.
#include "support/test_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "analysis/initialise.h"

namespace qdl::test {

::testing::AssertionResult near(double expected, double actual, double rel_tol, double abs_tol) {
  // A NaN on either side fails, even when both are NaN.
  if (std::isnan(expected) || std::isnan(actual)) {
    return ::testing::AssertionFailure()
           << "NaN compared: expected " << expected << ", actual " << actual;
  }
  // Infinities must be equal exactly, since a tolerance scaled by an infinite expected value would
  // accept anything.
  if (std::isinf(expected) || std::isinf(actual)) {
    if (expected == actual) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected " << expected << ", actual " << actual;
  }
  const double difference = std::fabs(expected - actual);
  // The tolerances add together. For example, expected 100 with rel_tol 1e-6 and abs_tol 1e-9
  // allows a difference of 0.000100001.
  const double allowed = rel_tol * std::fabs(expected) + abs_tol;
  if (difference <= allowed) return ::testing::AssertionSuccess();
  std::ostringstream message;
  // 17 significant digits tell apart doubles that differ only in their last bits.
  message.precision(17);
  message << "expected " << expected << ", actual " << actual << ", difference " << difference
          << " exceeds " << allowed;
  return ::testing::AssertionFailure() << message.str();
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qdl-test-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so it needs the string's mutable buffer.
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overloads keep the destructor from throwing.
  std::error_code ignored;
  // Make every folder writable again so a test that locked one is cleaned too.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Symlinks are skipped so that no permissions change outside the folder.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  // The iterator lists only the folder's contents, so the folder itself is unlocked separately.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  // Checking after the write catches a failed open as well as a failed write.
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  // There is no error check: a missing file yields an empty string.
  text << file.rdbuf();
  return text.str();
}

CapturedOutput::CapturedOutput()
    : file_(std::tmpfile()), sink_(std::make_unique<OutputSink>(file_, false)) {}

CapturedOutput::~CapturedOutput() {
  // The sink is destroyed before the FILE it writes to is closed.
  sink_.reset();
  if (file_ != nullptr) std::fclose(file_);
}

std::string CapturedOutput::text() {
  sink_->flush();
  std::string text;
  std::rewind(file_);
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, got);
  // C requires a positioning call between reading and writing on an update stream, so later output
  // is appended here.
  std::fseek(file_, 0, SEEK_END);
  return text;
}

BackgroundProgram::BackgroundProgram(const std::string& directory, const ProgramOptions& options)
    : capture_(std::make_unique<TempDir>()) {
  const std::string out_path = capture_->file("stdout");
  const std::string err_path = capture_->file("stderr");
  // The child process redirects its output and runs the program; the parent returns at once,
  // keeping pid_ for signal and wait.
  pid_ = fork();
  if (pid_ == 0) {
    const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out_fd < 0 || err_fd < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0 ||
        chdir(directory.c_str()) != 0)
      _exit(125);
    close(out_fd);
    close(err_fd);
    // The descriptor is closed after the redirect, so the program runs with no standard output at
    // all.
    if (options.close_standard_output) close(1);
    if (options.file_size_limit > 0) {
      // Soft and hard limits are equal, so the program cannot raise the soft limit back.
      const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                         static_cast<rlim_t>(options.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    // argv[0] is the binary's path. The const_cast is needed only because execv takes char*
    // const[].
    std::vector<char*> argv{const_cast<char*>(QDL_BINARY)};
    for (const std::string& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(QDL_BINARY, argv.data());
    // Reached only when execv fails; status 126 sets this apart from the setup failures.
    _exit(126);
  }
}

BackgroundProgram::~BackgroundProgram() {
  // A child that was never waited for is killed and reaped, so none outlives the test or is left
  // as a zombie.
  if (pid_ > 0 && !waited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void BackgroundProgram::signal(int signal_number) {
  if (pid_ > 0 && !waited_) kill(pid_, signal_number);
}

// A timeout of zero or less blocks. Otherwise the child is polled every 10 ms and killed once the
// deadline passes.
ProcessResult BackgroundProgram::wait(int timeout_seconds) {
  int wait_status = 0;
  if (timeout_seconds <= 0) {
    waitpid(pid_, &wait_status, 0);
  } else {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    while (waitpid(pid_, &wait_status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &wait_status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  waited_ = true;
  ProcessResult result{};
  if (WIFEXITED(wait_status)) {
    result.status = WEXITSTATUS(wait_status);
  } else {
    // As in a shell, death by a signal becomes 128 plus its number: SIGKILL (9) gives 137.
    result.status = 128 + WTERMSIG(wait_status);
  }
  // The output is read only after the process has ended, so both files are complete.
  result.console = read_file(capture_->file("stdout"));
  result.errors = read_file(capture_->file("stderr"));
  return result;
}

ProcessResult run_program(const std::string& directory) {
  return BackgroundProgram(directory, ProgramOptions{}).wait(0);
}

ProcessResult run_program(const std::string& directory, const std::vector<std::string>& args) {
  ProgramOptions options;
  options.args = args;
  return run_program(directory, options);
}

ProcessResult run_program(const std::string& directory, const ProgramOptions& options) {
  return BackgroundProgram(directory, options).wait(options.timeout_seconds);
}

namespace {

void expect_triple_inside(const nlohmann::json& triple, const std::string& name) {
  // Triples that are not objects, or whose lower limit is absent or null, are not checked.
  if (!triple.is_object() || !triple.contains("lower") || triple["lower"].is_null()) return;
  const double lower = triple["lower"];
  const double estimate = triple["estimate"];
  // A null upper limit is one the search found beyond its last ceiling.
  const double upper = triple["upper"].is_null() ? std::numeric_limits<double>::infinity()
                                                 : triple["upper"].get<double>();
  // Checks that lower <= estimate <= upper.
  EXPECT_LE(lower, estimate) << name;
  EXPECT_LE(estimate, upper) << name;
}

}  // namespace

void expect_estimates_inside_limits(const nlohmann::json& results) {
  for (const auto& replicate : results["replicates"]) {
    const std::string number = "replicate " + replicate["replicate"].dump() + ", ";
    for (const auto& h : replicate["haplotypes"]) {
      // In the model (three codons) or supported by some sample (loci).
      const bool limited =
          h.contains("in_model") ? h["in_model"] == true : h.value("supported", false);
      if (limited)
        expect_triple_inside(h, number + "haplotype " + h["haplotype"].get<std::string>());
    }
    if (!replicate.contains("clone_distribution")) continue;
    const auto& clones = replicate["clone_distribution"];
    if (!clones.is_object()) continue;
    for (const char* name : {"NB_mean", "NB_disp", "conditional_mean"})
      if (clones.contains(name)) expect_triple_inside(clones[name], number + name);
  }
}

std::string ParameterLines::text() const {
  // Thirteen fields, each on its own line in this fixed order, make up the text that folder_with
  // writes to QDLparameters.txt.
  return data_type + "\n" + ML_precision + "\n" + CI_precision + "\n" + max_clones + "\n" +
         lose_minority_clones + "\n" + detection_limit + "\n" + clonality_known + "\n" +
         distribution_type + "\n" + check_hillclimb + "\n" + check_programme_accuracy + "\n" +
         simulation_transmission_intensity + "\n" + required_dataset_size + "\n" + required_reps +
         "\n";
}

std::unique_ptr<AnalysisState> make_state(int data_type, int max_clones, char clonality_known) {
  auto state = std::make_unique<AnalysisState>();
  AnalysisParameters& p = state->params;
  p.data_type = data_type;
  p.ML_precision = 3;
  p.CI_precision = 2;
  p.max_clones = max_clones;
  p.lose_minority_clones = 'n';
  p.detection_limit = 0.1;
  p.clonality_known = clonality_known;
  p.distribution_type = 0;
  p.check_hillclimb = 'n';
  p.check_programme_accuracy = 'n';
  p.simulation_transmission_intensity = 'H';
  p.required_dataset_size = 100;
  p.required_reps = 1;
  // A failure is recorded, but the state is still returned.
  if (!set_haplotype_allowed(state->tables, data_type)) ADD_FAILURE() << "bad data_type";
  fill_Ln_factorial(state->tables);
  return state;
}

Settings settings_of(const AnalysisState& state) {
  return make_settings(state.params, state.params);
}

int ScriptedRandom::next_int15() {
  // An exhausted script fails the test and yields 0, so the code under test can still run to its
  // end.
  if (values_.empty()) {
    ADD_FAILURE() << "scripted random stream ran out";
    return 0;
  }
  const int value = values_.front();
  values_.pop_front();
  return value;
}

ParameterLines small_convergence_check(int replicates) {
  ParameterLines p;
  p.data_type = "1";
  p.ML_precision = "2";
  p.max_clones = "3";
  p.check_hillclimb = "y";
  p.required_reps = std::to_string(replicates);
  return p;
}

std::string folder_with(const TempDir& base, const std::string& name, const ParameterLines& p,
                        const char* data) {
  const std::string folder = base.file(name);
  // create_directories succeeds if the folder already exists; the two files are then overwritten.
  std::filesystem::create_directories(folder);
  write_file(folder + "/QDLparameters.txt", p.text());
  write_file(folder + "/QDLdatafile.txt", data);
  return folder;
}

ParameterLines loci_poisson_parameters(int max_clones) {
  ParameterLines lines;
  lines.data_type = "loci";
  lines.ML_precision = "6";
  lines.CI_precision = "4";
  lines.max_clones = std::to_string(max_clones);
  lines.clonality_known = "n";
  lines.distribution_type = "2";
  return lines;
}

std::string loci_folder_with(const TempDir& base, const std::string& name, const ParameterLines& p,
                             const char* loci) {
  const std::string folder = base.file(name);
  std::filesystem::create_directories(folder);
  write_file(folder + "/QDLparameters.txt", p.text());
  write_file(folder + "/QDLloci.tsv", loci);
  return folder;
}

std::map<std::string, std::string> files_under(const std::string& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
    const std::string name = std::filesystem::relative(entry.path(), directory).string();
    // Keys are paths relative to `directory`, and a folder maps to "(folder)"; std::map keeps the
    // keys in order, so two trees compare as whole maps.
    files[name] = entry.is_regular_file() ? read_file(entry.path().string()) : "(folder)";
  }
  return files;
}

std::string mask_start_time(const std::string& report) {
  const std::string key = "Analysis started ";
  const auto start = report.find(key);
  if (start == std::string::npos) return report;
  const auto end = report.find('\n', start);
  if (end == std::string::npos) return report;
  // Only the first "Analysis started " line is masked, and its trailing newline is kept. A report
  // without a newline after the key is returned unchanged.
  return report.substr(0, start) + key + "<start time>" + report.substr(end);
}

}  // namespace qdl::test
