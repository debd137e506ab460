// The show's window shell and GL context creator, on SDL2.
#pragma once

#include <memory>

#include "app/shell.h"

namespace qz {

// Starts SDL's video (the event loop); failure is a fatal stop.
std::unique_ptr<Shell> open_sdl_shell();

}  // namespace qz
