// File identities from stat.
#include "io/data_file_watch.h"

#include <sys/stat.h>

namespace qdl {

// Identities are equal only when all five fields match.
bool FileIdentity::operator==(const FileIdentity& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         modified_seconds == other.modified_seconds &&
         modified_nanoseconds == other.modified_nanoseconds;
}

std::optional<FileIdentity> file_identity(const std::string& path) {
  // stat follows symbolic links, so the identity is that of the link's target. st_mtim gives the
  // modification time to the nanosecond.
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec,
                      info.st_mtim.tv_nsec};
}

}  // namespace qdl
