// Child processes: each one's output goes to an unnamed temporary file,
// read back once it has ended.
#include "cli/child_runs.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>

#include "core/interruption.h"
#include "io/whole_file.h"

extern char** environ;

namespace qdl {
namespace {

struct Running {
  std::size_t index;
  std::FILE* output;
};

std::string read_all(std::FILE* file) {
  std::string text;
  std::rewind(file);
  // A child's output that cannot be read back is shown as far as it was read.
  static_cast<void>(read_rest(file, text));
  return text;
}

// Starts one child with its standard output and error in `output`. Returns
// its process id, or -1 with the reason in `why`. Forked by hand rather than
// spawned: the child must ask the kernel for a signal when its parent dies,
// and only the child itself can ask.
pid_t start_child(const std::string& program, const std::vector<std::string>& args,
                  std::FILE* output, std::string& why) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);

  const pid_t parent = getpid();
  const int out = fileno(output);
  const pid_t pid = fork();
  if (pid < 0) {
    why = "cannot start " + program + ": " + std::strerror(errno);
    return -1;
  }
  if (pid == 0) {
    // Between fork and exec only async-signal-safe calls.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(128 + SIGTERM);  // the parent died before the request
    if (dup2(out, STDOUT_FILENO) < 0 || dup2(out, STDERR_FILENO) < 0) _exit(127);
    execve(program.c_str(), argv.data(), environ);
    const char* failed = "cannot start the program: ";
    const char* reason = std::strerror(errno);
    ssize_t ignored = write(STDERR_FILENO, failed, std::strlen(failed));
    ignored = write(STDERR_FILENO, reason, std::strlen(reason));
    ignored = write(STDERR_FILENO, "\n", 1);
    static_cast<void>(ignored);
    _exit(127);
  }
  setpgid(pid, pid);  // also here, so that a signal passed on at once finds the group
  return pid;
}

// The parent's wait between looks at its children and its stop flag.
constexpr long kWaitNanoseconds = 20 * 1000 * 1000;

int exit_status(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

}  // namespace

std::string own_program(const char* argv0) {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length > 0) return std::string(path, static_cast<std::size_t>(length));
  return argv0;
}

void run_children(const std::string& program, const std::vector<std::vector<std::string>>& runs,
                  int jobs, const std::function<void(std::size_t, const ChildEnd&)>& ended) {
  std::map<pid_t, Running> running;
  std::size_t next = 0;
  bool passed_on = false;
  while (next < runs.size() || !running.empty()) {
    const int stop = interruption_signal();
    if (stop != 0 && !passed_on) {
      passed_on = true;
      for (const auto& [pid, child] : running) kill(-pid, stop);
    }
    if (stop != 0) {
      while (next < runs.size()) ended(next++, ChildEnd{-1, "", false});
    }
    while (next < runs.size() && static_cast<int>(running.size()) < jobs) {
      const std::size_t index = next++;
      std::FILE* output = std::tmpfile();
      if (output == nullptr) {
        ended(index,
              ChildEnd{-1, std::string("cannot create a temporary file: ") + std::strerror(errno)});
        continue;
      }
      std::string why;
      const pid_t pid = start_child(program, runs[index], output, why);
      if (pid < 0) {
        std::fclose(output);
        ended(index, ChildEnd{-1, why});
        continue;
      }
      running[pid] = Running{index, output};
    }
    if (running.empty()) continue;
    int wait_status = 0;
    const pid_t pid = waitpid(-1, &wait_status, WNOHANG);
    if (pid == 0 || (pid < 0 && errno == EINTR)) {
      // Polled, so that a stop asked for while the children work is seen
      // within a moment whether or not a child ends.
      const timespec pause{0, kWaitNanoseconds};
      nanosleep(&pause, nullptr);
      continue;
    }
    if (pid < 0) break;  // no child left to wait for
    const auto found = running.find(pid);
    if (found == running.end()) continue;
    const Running child = found->second;
    running.erase(found);
    const std::string output = read_all(child.output);
    std::fclose(child.output);
    ended(child.index, ChildEnd{exit_status(wait_status), output});
  }
  for (auto& [pid, child] : running) std::fclose(child.output);
}

}  // namespace qdl
