// Notices a data file that changes while a run of several replicates reads
// it again for each one.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>

namespace qdl {

// What tells one version of a file from another without reading it: a
// file replaced by a rename has a new inode, an edited one a new size or
// modification time.
struct FileIdentity {
  dev_t device;
  ino_t inode;
  off_t size;
  std::time_t modified_seconds;
  long modified_nanoseconds;
  bool operator==(const FileIdentity& other) const;
};

// The identity of the file at `path`, or none when it cannot be examined.
std::optional<FileIdentity> file_identity(const std::string& path);

}  // namespace qdl
