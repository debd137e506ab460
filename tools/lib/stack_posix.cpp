// The return addresses of this thread's stack, through the C library's
// unwinder: it follows every frame that has unwind tables, and stops at the
// first that has none (compiled op code) after reporting its address.
#include <execinfo.h>

#include "tools/lib/fault_place.h"

namespace qz {

size_t stack_return_addresses(void** out, size_t capacity) {
  int count = ::backtrace(out, int(capacity));
  return count > 0 ? size_t(count) : 0;
}

}  // namespace qz
