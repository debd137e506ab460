// Frames at chosen show times: the engine's own tick runs each frame, with a
// counter that stands still so that the show time is exactly the one asked
// for and no wall time leaks into the picture.
#include "tools/lib/show_frame.h"

#include "app/backdrop.h"
#include "espresso/variable_table.h"

namespace qz {
namespace {

// A counter that never moves: every tick adds nothing to the show time.
uint64_t stopped_counter() { return 0; }

}  // namespace

void stop_show_clock(OpVm& engine) {
  engine.context.counter = stopped_counter;
  engine.context.instant = stopped_counter();
}

bool draw_frame_at(OpVm& engine, int width, int height, float& clock, float seconds) {
  VmContext& context = engine.context;
  // The screen's size, as the shell publishes it every frame.
  publish_viewport(context.variables, float(width), float(height));
  // The show's backdrop for this frame number, where the program leaves it.
  clock += kBackdropClockStep;
  clear_backdrop(clock);
  // The tick adds the stopped counter's zero, publishes "TIME" and runs the
  // frame program at exactly `seconds`.
  context.show_time = seconds;
  context.time = seconds;
  return engine.tick();
}

}  // namespace qz
