// Running the program itself as child processes, a few at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace qdl {

// How one child ended: its exit status (128 + the signal's number when a
// signal ended it, -1 when it could not be started), and everything it
// wrote on its standard output and standard error. `started` is false for
// a child never started because the parent was asked to stop first.
struct ChildEnd {
  int status;
  std::string output;
  bool started = true;
};

// The file of the running program, for starting it again.
std::string own_program(const char* argv0);

// Runs `program` once for each list of arguments, at most `jobs` at once,
// and calls `ended` with the list's index as each child ends. Each child
// runs in a process group of its own (a signal meant for the parent's
// terminal reaches only the parent) and is sent SIGTERM by the kernel if
// the parent dies first. Once the parent is asked to stop (a signal noted
// by the interruption handlers) no child is started: the signal is passed
// on to the running children, they are waited for, and every run not
// started is reported as such.
void run_children(const std::string& program, const std::vector<std::vector<std::string>>& runs,
                  int jobs, const std::function<void(std::size_t, const ChildEnd&)>& ended);

}  // namespace qdl
