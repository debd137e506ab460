// The backdrop that every frame starts from, before the engine's program
// draws over it. The show, the tools' off-screen frames and the start-up
// benchmark all clear with it, so their pictures agree.
#pragma once

#include <cmath>
#include <cstdint>

#include "funcs/gl_table.h"

namespace qz {

constexpr float kBackdropClockStep = 0.01f;   // the backdrop clock's advance per frame

// Clears the screen to the backdrop at `clock`; the red follows the clock's
// sine, and a negative red is passed on as it is.
inline void clear_backdrop(float clock) {
  gl.glClearColor(float(std::sin(double(clock))), 0.1f, 0.2f, 1.0f);
  gl.glClear(kGlColorBufferBit);
}

}  // namespace qz
