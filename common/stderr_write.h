// Unbuffered write to standard error, the one platform service of the fatal path.
#pragma once

#include <cstddef>

namespace qz {
void write_stderr(const char* bytes, size_t count);
}
