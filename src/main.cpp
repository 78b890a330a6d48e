// Entry point: runs the analysis in the working directory with a seed taken
// from the clock.
#include <cstdio>

#include "run/base/random_source.h"
#include "run/run_driver.h"

int main() {
  const qdl::RunSetup setup{".", qdl::seed_from_clock(), stdout, stderr};
  const int status = qdl::run_quorandelith(setup);
  std::fflush(stdout);
  return status;
}
