// One run per folder: an exclusive lock held on the folder for the whole run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/output_sink.h"

namespace qdl {

// Takes, without waiting, an exclusive flock on `directory` itself. The lock
// lives on the folder, not on a lock file in it: a run that finds the folder
// taken then writes nothing at all into it, and no file is left behind for
// a later run to trip over. The kernel drops the lock when the process ends,
// however it ends.
class FolderLock {
 public:
  explicit FolderLock(const std::string& directory);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Another process holds the lock: another run is working in the folder.
  // (A folder that cannot be opened, or whose file system keeps no locks,
  // is not taken: the run goes on and meets its files' own errors.)
  bool held_elsewhere() const { return held_elsewhere_; }

 private:
  int fd_ = -1;
  bool held_elsewhere_ = false;
};

// The line every command writes when another run holds a folder it would
// write: `command` is "" for a run ("this folder"), else the subcommand,
// and `folder` names the folder taken.
void say_folder_taken(OutputSink& errors, const std::string& command, const std::string& folder);

// The locks of several folders, taken together before a command writes
// into any of them. Names of one folder are locked once.
class FolderLocks {
 public:
  // Takes the lock of each folder in `directories` that exists; a missing
  // folder is created by the command itself and has no run in it. Returns
  // the first folder another process holds, or "" when every lock is held.
  std::string take(const std::vector<std::string>& directories);

 private:
  std::vector<std::string> names_;
  std::vector<std::unique_ptr<FolderLock>> locks_;
};

}  // namespace qdl
