// Entry point: runs the analysis in the working directory with a seed taken
// from the clock.
#include <cstdio>

#include "run/base/interruption.h"
#include "run/base/random_source.h"
#include "run/run_driver.h"
#include "run/standard_descriptors.h"

int main() {
  // Before anything opens a file: a closed standard descriptor would be
  // taken by it.
  if (!qdl::reopen_closed_standard_descriptors()) return 1;
  qdl::install_interruption_handlers();
  const qdl::RunSetup setup{".", qdl::seed_from_clock(), stdout, stderr};
  const int status = qdl::run_quorandelith(setup);
  std::fflush(stdout);
  return status;
}
