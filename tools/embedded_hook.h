// The project embedded in the show, when the build packed one; empty otherwise.
#pragma once

#include <cstdint>
#include <span>

namespace qz::tool {
std::span<const uint8_t> embedded_blob();
}
