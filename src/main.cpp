// Entry point: the command line decides what runs; with no arguments the
// analysis runs in the working directory with a seed taken from the clock.
#include <cstdio>

#include "cli/command_line.h"
#include "cli/standard_descriptors.h"
#include "core/interruption.h"

int main(int argc, char** argv) {
  // Before anything opens a file: a closed standard descriptor would be
  // taken by it.
  if (!qdl::reopen_closed_standard_descriptors()) return 1;
  qdl::install_interruption_handlers();
  const int status = qdl::run_command_line(argc, argv, stdout, stderr);
  std::fflush(stdout);
  return status;
}
