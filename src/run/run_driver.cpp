// The run driver: opens the report, writes the banner and runs the analysis,
// turning a fatal stop or a failed write into a non-zero exit status.
#include "run/run_driver.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "run/fatal_stop.h"
#include "run/initialise.h"
#include "run/input_file.h"
#include "run/parameter_file.h"

namespace qdl {

std::string clock_text(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[64];
  if (std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y\n", &local) == 0) return "\n";
  return text;
}

void run_analysis(AnalysisState& state, const std::string& directory, RandomSource& random,
                  OutputSink& out) {
  read_parameter_file(state, directory, out);
  validate_parameters(state, out);
  state.checks.CI_coverage = HaplotypeTable{};

  const AnalysisParameters& p = state.params;
  for (int replicate = 1; replicate <= p.required_reps; ++replicate) {
    out.write("\nStarting replicate number %d\n\n", replicate);
    Initialise(state, random, out);
  }
}

int run_quorandelith(const RunSetup& setup) {
  SeededRandom random(setup.seed);
  OutputSink console(setup.console, false);
  OutputSink errors(setup.errors, false);

  const std::string report_path = path_in(setup.directory, "QDLoutput.txt");
  std::FILE* report = std::fopen(report_path.c_str(), "w");
  if (report == nullptr) {
    const int reason = errno;
    console.write("WARNING  cannot open file QDLoutput to write data\n");
    console.flush();
    errors.write("quorandelith: cannot create QDLoutput.txt: %s\n", std::strerror(reason));
    return 1;
  }
  OutputSink out(report, true);

  const std::string started = clock_text(std::time(nullptr));
  console.write("This is Quorandelith version 2.1.0\n");
  console.write("Analysis started  %s \n\n", started.c_str());
  console.flush();
  out.write("This is Quorandelith version 2.1.0\n");
  out.write("Analysis started %s \n\n", started.c_str());

  auto state = std::make_unique<AnalysisState>();
  bool completed = true;
  try {
    run_analysis(*state, setup.directory, random, out);
  } catch (const FatalStop&) {
    completed = false;
  }
  const bool written = out.close();
  if (!written) {
    errors.write("quorandelith: writing QDLoutput.txt failed; the report is incomplete\n");
    return 1;
  }
  if (!completed) {
    errors.write("quorandelith: the run stopped; the reason is at the end of QDLoutput.txt\n");
    return 1;
  }
  return 0;
}

}  // namespace qdl
