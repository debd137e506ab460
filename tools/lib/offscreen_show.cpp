// Frames of the show at chosen times, drawn into the off-screen context.
#include "tools/lib/offscreen_show.h"

#include <string>

#include "common/budgets.h"
#include "engine/show_clock.h"
#include "funcs/func_registry.h"
#include "funcs/gl_table.h"
#include "tools/lib/show_frame.h"

namespace qz {

OffscreenShow::OffscreenShow(std::vector<uint8_t> blob, int width, int height) {
  // 1. The context first, so a machine without GL stops before the build.
  screen_ = OffscreenContext::create(width, height);
  // 2. The engine; building calls no GL. From here the driver's compiling
  //    and first frame run against the clock.
  start_set_up_clock();
  engine_ = build_opvm(std::move(blob));
  set_up();
}

OffscreenShow::OffscreenShow(std::unique_ptr<OpVm> engine, int width, int height)
    : engine_(std::move(engine)) {
  screen_ = OffscreenContext::create(width, height);
  start_set_up_clock();
  set_up();
}

void OffscreenShow::start_set_up_clock() {
  set_up_deadline_ = std::make_unique<Deadline>(
      kMaxSetUpSeconds, "the shaders' set-up and the first frame took more than " +
                            std::to_string(int(kMaxSetUpSeconds)) + " s, the limit");
}

void OffscreenShow::set_up() {
  // 3. The engine's clock stopped, the GL table through the context's own
  //    lookup, then the set-up.
  stop_show_clock(*engine_);
  set_context_resolver(screen_->gl_resolver());
  fill_gl_table(resolve_gl);
  engine_->run_init();
}

bool OffscreenShow::draw(float seconds) {
  // The first frame finishes its GL work at its read-back, or before a second.
  if (++frames_drawn_ == 2) set_up_deadline_.reset();
  return draw_frame_at(*engine_, screen_->width(), screen_->height(), clock_, seconds);
}

RgbImage OffscreenShow::image() {
  RgbImage image{screen_->width(), screen_->height(), screen_->read_rgb()};
  set_up_deadline_.reset();
  return image;
}

bool OffscreenShow::ends_at(float seconds) const {
  const SyncTable& table = engine_->context.sync_table;
  return show_ended(table.rows, table.rate, seconds);
}

}  // namespace qz
