// A new output file on Windows: CREATE_NEW fails on anything already there,
// a link included.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "tools/lib/output_file.h"
#include "tools/lib/win32_text.h"

namespace qz {

std::FILE* create_new_file(const std::string& path) {
  HANDLE h = CreateFileW(wide_text(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = GetLastError() == ERROR_FILE_EXISTS ? EEXIST : EACCES;
    return nullptr;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, "wb");
  if (f == nullptr) _close(fd);
  return f;
}

}  // namespace qz
