// The signal handlers and the one flag they set.
#include "core/interruption.h"

#include <csignal>

namespace qdl {
namespace {

// The only state a signal handler may touch safely is a lock-free object of
// type volatile sig_atomic_t with static storage: a handler can be handed
// nothing, and it may not call into stdio, allocate or throw. So the
// handler records the signal here and returns, and the run reads the flag
// at its evaluation points and ends there, through the same path as any
// other stop. It is the program's one mutable global.
volatile std::sig_atomic_t g_interruption_signal = 0;

extern "C" void note_interruption(int signal_number) {
  // The first signal is the one that stopped the command.
  if (g_interruption_signal == 0) g_interruption_signal = signal_number;
}

void handle(int signal_number, bool once) {
  struct sigaction action {};
  action.sa_handler = note_interruption;
  sigemptyset(&action.sa_mask);
  // Interrupted reads and writes resume, so the run's own I/O sees no EINTR.
  action.sa_flags = SA_RESTART | (once ? SA_RESETHAND : 0);
  sigaction(signal_number, &action, nullptr);
}

void ignore(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void install_interruption_handlers() {
  handle(SIGINT, true);
  handle(SIGTERM, true);
  handle(SIGHUP, true);
  ignore(SIGPIPE);
  ignore(SIGXFSZ);
}

void keep_interruption_handlers() {
  handle(SIGINT, false);
  handle(SIGTERM, false);
  handle(SIGHUP, false);
}

int interruption_signal() {
  return static_cast<int>(g_interruption_signal);
}

void stop_if_interrupted() {
  const int signal_number = interruption_signal();
  if (signal_number != 0) throw RunInterrupted(signal_number);
}

const char* signal_name(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

void clear_interruption() {
  g_interruption_signal = 0;
}

}  // namespace qdl
