// Entry point: the command line decides what runs; with no arguments the
// analysis runs in the working directory with a seed taken from the clock.
#include <cstdio>

#include "run/base/interruption.h"
#include "run/command_line.h"
#include "run/standard_descriptors.h"

int main(int argc, char** argv) {
  // Before anything opens a file: a closed standard descriptor would be
  // taken by it.
  if (!qdl::reopen_closed_standard_descriptors()) return 1;
  qdl::install_interruption_handlers();
  const int status = qdl::run_command_line(argc, argv, stdout, stderr);
  std::fflush(stdout);
  return status;
}
