// The show's terminate handler. The C++ runtime's own one names the pending
// exception's type and so pulls the whole demangler into the program; the
// show throws nothing, and a terminate is a fatal stop like any other.
#include "common/fatal.h"

namespace __gnu_cxx {

[[noreturn]] void __verbose_terminate_handler() { qz::fatal("terminate called"); }

}  // namespace __gnu_cxx
