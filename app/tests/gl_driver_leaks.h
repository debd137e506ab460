// Test programs that load a real GL driver (Mesa) cannot be leak-checked:
// the driver keeps allocations for the life of the process and is unloaded
// before the leak check runs, so what it kept cannot even be named. Leak
// checking is switched off for these programs as they start; address and
// undefined-behaviour checks stay on.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

namespace qz::test {
inline const bool kGlDriverLeaksIgnored = [] {
  __lsan_disable();
  return true;
}();
}  // namespace qz::test
#endif
