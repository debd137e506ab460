// The show clock's counter on POSIX systems.
#include <time.h>

#include "engine/show_clock.h"

namespace qz {

uint64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace qz
