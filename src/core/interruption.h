// Interruption: SIGINT, SIGTERM and SIGHUP ask the run to stop; the run
// notices at its next evaluation point and ends with an honest record.
#pragma once

#include <stdexcept>

namespace qdl {

// Thrown at an evaluation point once a stop was asked for. Only the entry
// point catches it.
class RunInterrupted : public std::runtime_error {
 public:
  explicit RunInterrupted(int signal_number)
      : std::runtime_error("run interrupted by a signal"), signal_number_(signal_number) {}
  int signal_number() const { return signal_number_; }

 private:
  int signal_number_;
};

// Installs the handlers for SIGINT, SIGTERM and SIGHUP, and ignores SIGPIPE
// and SIGXFSZ so that a write to a closed pipe or past the file-size limit
// fails like any other write and is reported as one. Each handler runs once:
// a second signal of the same kind ends the program at once, for a run that
// is stuck where it does not look.
void install_interruption_handlers();

// For a command that waits for children of its own: later signals are
// noted like the first instead of ending the program at once, so that it
// always lives to wait for its children and to say what became of them.
void keep_interruption_handlers();

// The signal that asked the run to stop, or 0.
int interruption_signal();

// Throws RunInterrupted when a stop was asked for. Called where the run
// does its work: each evaluation of the log-likelihood, each record read,
// each replicate.
void stop_if_interrupted();

// "SIGINT", "SIGTERM", "SIGHUP", or "a signal".
const char* signal_name(int signal_number);

// Forgets a request to stop; for tests that run the analysis in-process.
void clear_interruption();

}  // namespace qdl
