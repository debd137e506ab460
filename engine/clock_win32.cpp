// The show clock's counter on Windows: the high-resolution performance counter.
#include <windows.h>

#include "engine/show_clock.h"

namespace qz {
namespace {

uint64_t counter_frequency() {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return static_cast<uint64_t>(f.QuadPart);
}

// Asked once, before main, so no thread can race its asking.
const uint64_t g_frequency = counter_frequency();

}  // namespace

uint64_t monotonic_ns() {
  const uint64_t frequency = g_frequency;
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  uint64_t ticks = static_cast<uint64_t>(now.QuadPart);
  // Split so that ticks * 1e9 cannot overflow.
  return ticks / frequency * 1000000000u + ticks % frequency * 1000000000u / frequency;
}

}  // namespace qz
