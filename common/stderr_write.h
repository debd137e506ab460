// The platform services of the fatal path: an unbuffered write to standard
// error, and the wait of a thread that fails while another is already
// stopping the process.
#pragma once

#include <cstddef>

namespace qz {
void write_stderr(const char* bytes, size_t count);
[[noreturn]] void wait_forever();
}  // namespace qz
