// One run per folder: an exclusive lock held on the folder for the whole run.
#pragma once

#include <string>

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

}  // namespace qdl
