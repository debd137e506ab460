// Opening an input on POSIX: without blocking, then held to a regular file
// by what was opened, not by the name looked at before.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/source/input_file.h"

namespace qz::source {

std::FILE* open_regular_file(const std::string& path) {
  // O_NONBLOCK: opening a FIFO returns at once instead of waiting for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info{};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, "rb");
  if (f == nullptr) ::close(fd);
  return f;
}

}  // namespace qz::source
