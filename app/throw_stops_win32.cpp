// The container throws of the C++ runtime, as the show's fatal stop.
//
// The show is built without exceptions, yet the standard containers still
// call the runtime's throw helpers on their impossible paths (a size beyond
// max_size(), an index past the end in at()). In the runtime those helpers
// build exception objects, and with them come the old string, the exception
// classes, the unwinder and the POSIX thread layer: more than half the C++
// runtime's weight in the program. Nothing in the show catches, so such a
// throw would end in the terminate handler (terminate_quiet.cpp); these
// helpers stop there at once, with the same line. They are every helper of
// the runtime's object that holds them, so that object never joins the link
// (were one missing and used, the link would fail on the doubled names).
#include <bits/functexcept.h>

#include "common/fatal.h"

// Three bodies, one per signature; the other helpers are aliases of the body
// of their signature, so the stop costs three functions, not fifteen.
extern "C" {
[[noreturn]] void qz_throw_stop() { qz::fatal("terminate called"); }
[[noreturn]] void qz_throw_stop_text(const char*) { qz::fatal("terminate called"); }
}

#define QZ_STOP(name) __attribute__((alias(name)))

namespace std {

void __throw_bad_exception() QZ_STOP("qz_throw_stop");
void __throw_bad_alloc() QZ_STOP("qz_throw_stop");
void __throw_bad_array_new_length() QZ_STOP("qz_throw_stop");
void __throw_bad_cast() QZ_STOP("qz_throw_stop");
void __throw_bad_typeid() QZ_STOP("qz_throw_stop");
void __throw_logic_error(const char*) QZ_STOP("qz_throw_stop_text");
void __throw_domain_error(const char*) QZ_STOP("qz_throw_stop_text");
void __throw_invalid_argument(const char*) QZ_STOP("qz_throw_stop_text");
void __throw_length_error(const char*) QZ_STOP("qz_throw_stop_text");
void __throw_out_of_range(const char*) QZ_STOP("qz_throw_stop_text");
void __throw_runtime_error(const char*) QZ_STOP("qz_throw_stop_text");
void __throw_range_error(const char*) QZ_STOP("qz_throw_stop_text");
void __throw_overflow_error(const char*) QZ_STOP("qz_throw_stop_text");
void __throw_underflow_error(const char*) QZ_STOP("qz_throw_stop_text");
void __throw_out_of_range_fmt(const char*, ...) { qz::fatal("terminate called"); }

}  // namespace std
