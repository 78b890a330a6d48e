// Child processes with posix_spawn: each one's output goes to an unnamed
// temporary file, read back once it has ended.
#include "cli/child_runs.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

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
// its process id, or -1 with the reason in `why`.
pid_t start_child(const std::string& program, const std::vector<std::string>& args,
                  std::FILE* output, std::string& why) {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fileno(output), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fileno(output), STDERR_FILENO);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    why = "cannot start " + program + ": " + std::strerror(failed);
    return -1;
  }
  return pid;
}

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
  while (next < runs.size() || !running.empty()) {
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
    const pid_t pid = waitpid(-1, &wait_status, 0);
    if (pid < 0) {
      if (errno == EINTR) continue;
      break;  // no child left to wait for
    }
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
