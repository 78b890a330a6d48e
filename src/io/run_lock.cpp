// The folder lock.
#include "io/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace qdl {

FolderLock::FolderLock(const std::string& directory) {
  // An empty name means the working directory. O_DIRECTORY makes the open fail on anything else,
  // leaving fd_ at -1 and the folder untaken.
  fd_ = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  int status;
  // Retried while a signal interrupts the call.
  do {
    status = flock(fd_, LOCK_EX | LOCK_NB);
  } while (status != 0 && errno == EINTR);
  if (status == 0) return;
  // Only EWOULDBLOCK means another holder. Any other error, such as a file system without locks,
  // drops the descriptor and lets the run go on.
  held_elsewhere_ = errno == EWOULDBLOCK;
  close(fd_);
  fd_ = -1;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) close(fd_);
}

void say_folder_taken(OutputSink& errors, const std::string& command, const std::string& folder) {
  const bool run = command.empty();
  // "" and "." print "quorandelith: another run is working in this folder; this run stops...".
  // "batch" and "out" print "quorandelith batch: another run is working in out; this batch
  // stops...".
  errors.write(
      "quorandelith%s%s: another run is working in %s; this %s stops without writing "
      "anything\n",
      run ? "" : " ", command.c_str(), run ? "this folder" : folder.c_str(),
      run ? "run" : command.c_str());
}

std::string FolderLocks::take(const std::vector<std::string>& directories) {
  for (const std::string& directory : directories) {
    std::error_code error;
    const std::string where = directory.empty() ? "." : directory;
    // Missing folders and non-folders are skipped.
    if (!std::filesystem::is_directory(where, error)) continue;
    // flock locks belong to each opening of the folder: a second opening of
    // a folder this process already holds would find it taken by itself.
    const std::string name = std::filesystem::weakly_canonical(where, error).string();
    bool seen = false;
    for (const std::string& held : names_) seen = seen || held == name;
    if (seen) continue;
    auto lock = std::make_unique<FolderLock>(where);
    // Stops at the first taken folder. Locks taken before it stay in locks_ until this object is
    // destroyed.
    if (lock->held_elsewhere()) return where;
    names_.push_back(name);
    locks_.push_back(std::move(lock));
  }
  return "";
}

}  // namespace qdl
