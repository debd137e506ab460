// The system's one failure path: a message on standard error, then the
// process ends at once with status 1. Nothing is unwound, nothing cleaned up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qz {

// Writes `message` and a line end to standard error and ends the process.
// Safe from any thread: when two threads fail at once, one whole message is
// printed and the other thread waits for the process to end.
[[noreturn]] void fatal(std::string_view message);

// A program's last clean-up, run by the fatal stop once, on the failing
// thread, before the message is written (a tool ends its progress line and
// removes its unfinished files there). Null, the default: none. A fatal stop
// inside the clean-up itself writes its own message and ends at once.
using FatalCleanup = void (*)();
void set_fatal_cleanup(FatalCleanup cleanup);
FatalCleanup fatal_cleanup();

// "index out of bounds: the len is LEN but the index is INDEX"
[[noreturn]] void fatal_index_out_of_bounds(uint64_t len, uint64_t index);

// "out of data at POSITION / SIZE"
[[noreturn]] void fatal_out_of_data(uint64_t position, uint64_t size);

// "memory allocation of BYTES bytes failed"
[[noreturn]] void fatal_out_of_memory(size_t bytes);

// "attempt to divide by zero": an integer division by zero.
[[noreturn]] void fatal_divide_by_zero();

// "attempt to calculate the remainder with a divisor of zero"
[[noreturn]] void fatal_remainder_by_zero();

}  // namespace qz
