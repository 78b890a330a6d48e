// Fuzz target: a whole run on a pair of input files. The first thirteen
// lines of the input are QDLparameters.txt, the rest QDLdatafile.txt. Runs
// whose settings would make one input take long (more than three clones,
// more than two precision levels for the estimate or one for the limits,
// more than one replicate or 30 simulated hosts) are skipped: a surface
// flat in some direction keeps each level climbing to its pass limit.
//
// The oracle: a run that ends completed must have a finite maximum log
// likelihood in every replicate, estimates summing to 1, and every estimate
// inside its limits; its exit status 0 must go with "completed": true.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "analysis/run_driver.h"
#include "data/parameter_file.h"
#include "fuzz_support.h"

namespace {

// The value token of line `line` (1-based) of the parameter text, as the
// parameter reader cuts it.
std::string token_of(const std::string& text, int line) {
  std::size_t start = 0;
  for (int n = 1; n < line; ++n) {
    start = text.find('\n', start);
    if (start == std::string::npos) return "";
    ++start;
  }
  const std::size_t end = text.find_first_of("\t ,\n", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool affordable(const std::string& parameters) {
  // Lines the reader would split into pieces shift the fields.
  std::size_t start = 0;
  for (std::size_t end; (end = parameters.find('\n', start)) != std::string::npos; start = end + 1)
    if (end - start >= 1999) return false;
  if (parameters.size() - start >= 1999) return false;
  const auto value = [&](int line) { return qdl::lenient_int(token_of(parameters, line).c_str()); };
  return value(2) <= 2 && value(3) <= 1 && value(4) <= 3 && value(12) <= 30 && value(13) <= 1;
}

[[noreturn]] void oracle_fails(const std::string& what) {
  std::fprintf(stderr, "fuzz_whole_run oracle: %s\n", what.c_str());
  std::abort();
}

double number(const nlohmann::json& value, const std::string& what) {
  if (!value.is_number()) oracle_fails(what + " is not a finite number");
  const double x = value.get<double>();
  if (!std::isfinite(x)) oracle_fails(what + " is not finite");
  return x;
}

void check_inside(const nlohmann::json& triple, const std::string& what) {
  if (triple.is_null() || triple["lower"].is_null()) return;  // no limits searched
  const double lower = number(triple["lower"], what + " lower limit");
  const double estimate = number(triple["estimate"], what + " estimate");
  const double upper = number(triple["upper"], what + " upper limit");
  if (!(lower <= estimate && estimate <= upper)) oracle_fails(what + " outside its limits");
}

void check_completed_run(const std::string& folder, int status) {
  std::ifstream file(folder + "/QDLresults.json");
  std::stringstream text;
  text << file.rdbuf();
  const auto results = nlohmann::json::parse(text.str(), nullptr, false);
  if (results.is_discarded()) oracle_fails("QDLresults.json is not JSON");
  const bool completed = results["completed"] == true;
  if (status == 0 && !completed) oracle_fails("exit status 0 without \"completed\": true");
  if (!completed) return;
  for (const auto& replicate : results["replicates"]) {
    const std::string name = "replicate " + replicate["replicate"].dump();
    const double best = number(replicate["max_log_likelihood"], name + " maximum");
    if (!(best > -1e30)) oracle_fails(name + " maximum is the impossible value");
    double total = 0.0;
    for (const auto& h : replicate["haplotypes"]) {
      const std::string haplotype = name + " haplotype " + h["haplotype"].get<std::string>();
      total += number(h["estimate"], haplotype);
      if (h["in_model"] == true) check_inside(h, haplotype);
    }
    if (!(total >= 0.999999 && total <= 1.000001)) oracle_fails(name + " estimates sum off 1");
    const auto& clones = replicate["clone_distribution"];
    if (clones.is_null()) continue;
    check_inside(clones["NB_mean"], name + " NB_mean");
    check_inside(clones["NB_disp"], name + " NB_disp");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t split = 0;
  for (int line = 0; line < 13 && split != std::string::npos; ++line) {
    split = input.find('\n', split);
    if (split != std::string::npos) ++split;
  }
  if (split == std::string::npos) split = input.size();
  const std::string parameters = input.substr(0, split);
  if (!affordable(parameters)) return 0;
  qdl::fuzz::write_input("QDLparameters.txt", data, split);
  qdl::fuzz::write_input("QDLdatafile.txt", data + split, size - split);
  std::FILE* devnull = std::fopen("/dev/null", "w");
  const qdl::RunSetup setup{qdl::fuzz::scratch_directory(), 12345u, devnull, devnull};
  const int status = qdl::run_quorandelith(setup);
  std::fclose(devnull);
  check_completed_run(qdl::fuzz::scratch_directory(), status);
  return 0;
}
