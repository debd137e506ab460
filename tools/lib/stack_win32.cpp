// The return addresses of this thread's stack, through the system's own
// walker: a frame without unwind data (compiled op code) is reported by its
// address before the walk gives up on it.
#include <windows.h>

#include "tools/lib/fault_place.h"

namespace qz {

size_t stack_return_addresses(void** out, size_t capacity) {
  DWORD frames = capacity > 62 ? 62 : DWORD(capacity);  // the walker's own limit
  return size_t(RtlCaptureStackBackTrace(0, frames, out, nullptr));
}

}  // namespace qz
