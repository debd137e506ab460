/*
 * Writes bytes unbuffered to descriptor 2, and parks a thread for good.
 */
#include <unistd.h>

#include <chrono>
#include <thread>

#include "common/stderr_write.h"

namespace qz {

void write_stderr(const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = ::write(2, bytes, count);
    // An error drops the rest; a short write resumes below.
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
}

void wait_forever() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace qz
