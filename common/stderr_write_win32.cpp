#include <io.h>
#include <windows.h>

#include "common/stderr_write.h"

namespace qz {

void write_stderr(const char* bytes, size_t count) {
  while (count > 0) {
    unsigned chunk = count > 1u << 20 ? 1u << 20 : static_cast<unsigned>(count);
    int n = ::_write(2, bytes, chunk);
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
}

// The system's own sleep: the C++ runtime's would bring the POSIX thread layer.
void wait_forever() {
  for (;;) Sleep(INFINITE);
}

}  // namespace qz
