// The report is opened without following a link and without blocking, and
// checked for a regular file before anything is written.
#include "io/report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qdl {

std::FILE* create_report(const std::string& path, std::string& reason) {
  const int fd =
      open(path.c_str(),
           O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    struct stat info {};
    if (error == ELOOP && lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      reason = "it is a symbolic link, and the report is never written through one";
    } else if (error == ENXIO) {
      reason = "it is not a regular file";  // a FIFO nothing reads
    } else {
      reason = std::strerror(error);
    }
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    reason = "it is not a regular file";
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  std::FILE* report = nullptr;
  if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) report = fdopen(fd, "w");
  if (report == nullptr) {
    reason = std::strerror(errno);
    close(fd);
  }
  return report;
}

}  // namespace qdl
