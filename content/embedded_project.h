// The show's project blob, packed by the build from content/quenzel.qzp and
// the shaders and image it names.
#pragma once

#include <cstdint>
#include <span>

namespace qz {

// The blob's bytes; they live as long as the program.
std::span<const uint8_t> embedded_project_blob();

}  // namespace qz
