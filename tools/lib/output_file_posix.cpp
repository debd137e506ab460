// A new output file on POSIX: created exclusively, never through a link.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include "tools/lib/output_file.h"

namespace qz {

std::FILE* create_new_file(const std::string& path) {
  // A file-size limit then fails the write with its reason (EFBIG) instead
  // of killing the process without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) ::close(fd);
  return f;
}

}  // namespace qz
