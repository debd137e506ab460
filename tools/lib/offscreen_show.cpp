// Frames of the show at chosen times: the engine's own tick runs each frame,
// with a counter that stands still so that the show time is exactly the one
// asked for and no wall time leaks into the picture.
#include "tools/lib/offscreen_show.h"

#include "app/backdrop.h"
#include "engine/show_clock.h"
#include "espresso/variable_table.h"
#include "funcs/func_registry.h"
#include "funcs/gl_table.h"

namespace qz {
namespace {

// A counter that never moves: every tick adds nothing to the show time.
uint64_t stopped_counter() { return 0; }

}  // namespace

OffscreenShow::OffscreenShow(std::vector<uint8_t> blob, int width, int height) {
  // 1. The context first, so a machine without GL stops before the build.
  screen_ = OffscreenContext::create(width, height);
  // 2. The engine, its clock stopped; building calls no GL.
  engine_ = build_opvm(std::move(blob));
  engine_->context.counter = stopped_counter;
  engine_->context.instant = stopped_counter();
  // 3. The GL table through the context's own lookup, then the set-up.
  set_context_resolver(screen_->gl_resolver());
  fill_gl_table(resolve_gl);
  engine_->run_init();
}

bool OffscreenShow::draw(float seconds) {
  VmContext& context = engine_->context;
  // The screen's size, as the shell publishes it every frame.
  publish_viewport(context.variables, float(screen_->width()), float(screen_->height()));
  // The show's backdrop for this frame number, where the program leaves it.
  clock_ += kBackdropClockStep;
  clear_backdrop(clock_);
  // The tick adds the stopped counter's zero, publishes "TIME" and runs the
  // frame program at exactly `seconds`.
  context.show_time = seconds;
  context.time = seconds;
  return engine_->tick();
}

RgbImage OffscreenShow::image() {
  return RgbImage{screen_->width(), screen_->height(), screen_->read_rgb()};
}

bool OffscreenShow::ends_at(float seconds) const {
  const SyncTable& table = engine_->context.sync_table;
  return show_ended(table.rows, table.rate, seconds);
}

}  // namespace qz
