// Heap allocations made so far by this process, counted by the system's
// operator new; benchmarks use it to show that a hot path does not allocate.
#pragma once

#include <cstdint>

namespace qz {
uint64_t allocation_count();
}
