// Entry point: the command line decides what runs; with no arguments the
// analysis runs in the working directory with a seed taken from the clock.
#include <cstdio>

#include "run/command_line.h"

int main(int argc, char** argv) {
  const int status = qdl::run_command_line(argc, argv, stdout, stderr);
  std::fflush(stdout);
  return status;
}
