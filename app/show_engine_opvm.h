// The engine of the show behind the shell's ShowEngine seam.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/show_engine.h"

namespace qz {

// Builds the engine from an owned copy of the project; failures are fatal.
std::unique_ptr<ShowEngine> build_show_engine(std::vector<uint8_t> blob);

}  // namespace qz
