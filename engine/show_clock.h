// The show clock: wall time from a monotonic counter, reduced to whole
// milliseconds per tick, and the end-of-show test on the sync table's rows.
#pragma once

#include <cstdint>

namespace qz {

// A monotonic counter in nanoseconds. The platform's is the default; tests
// install a scripted one so that ticks are deterministic.
using CounterFn = uint64_t (*)();
uint64_t monotonic_ns();

// Elapsed time as the tick adds it: whole seconds plus whole milliseconds,
// in 32-bit float (the part below one millisecond is dropped).
float tick_seconds(uint64_t elapsed_ns);

// True once floor(show_time * rate) reaches rows - 1, or when there are no rows.
bool show_ended(uint64_t rows, float rate, float show_time);

}  // namespace qz
