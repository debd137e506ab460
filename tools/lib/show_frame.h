// One frame of an engine at a show time its caller chooses, as the show's
// frame loop draws it: the tools' off-screen frames and the preview window
// both draw through here, so their pictures agree with the show's.
#pragma once

#include "engine/op_vm.h"

namespace qz {

// Stops the engine's own clock: from now on a tick adds nothing, and the
// show time is whatever the caller sets before it.
void stop_show_clock(OpVm& engine);

// The viewport variables for a screen of W x H pixels, the backdrop one
// frame on from `clock` (which advances), then the tick with the clock
// standing at `seconds`. True when the show would end with this frame.
bool draw_frame_at(OpVm& engine, int width, int height, float& clock, float seconds);

}  // namespace qz
