// Frames of the show at chosen times, drawn into the off-screen context.
#include "tools/lib/offscreen_show.h"

#include <cmath>
#include <string>

#include "common/budgets.h"
#include "common/fatal.h"
#include "engine/show_clock.h"
#include "funcs/gl_table.h"
#include "tools/lib/show_frame.h"

namespace qz {

namespace {

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", seconds);
  return text;
}

}  // namespace

OffscreenShow::OffscreenShow(std::vector<uint8_t> blob, int width, int height, ProjectNames names) {
  // 1. The context first, so a machine without GL stops before the build.
  screen_ = OffscreenContext::create(width, height);
  // 2. The engine, its ops' code noted for the places of faults; building
  //    calls no GL. From here the driver's compiling and first frame run
  //    against the clock.
  start_set_up_clock();
  places_ = std::make_unique<FaultPlaces>(std::move(names));
  engine_ = places_->build(std::move(blob));
  set_up();
}

OffscreenShow::OffscreenShow(std::unique_ptr<OpVm> engine, int width, int height,
                             std::unique_ptr<FaultPlaces> places)
    : screen_(nullptr), places_(std::move(places)), engine_(std::move(engine)) {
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
  if (frames_drawn_ >= 2) {
    // The last frame's bound ends here; this one's runs to its read-back or the next.
    frame_deadline_.reset();
    frame_deadline_ = std::make_unique<Deadline>(
        kMaxFrameSeconds, "the frame at " + seconds_text(seconds) + " s took more than " +
                              std::to_string(int(kMaxFrameSeconds)) + " s, the limit");
  }
  return draw_frame_at(*engine_, screen_->width(), screen_->height(), clock_, seconds);
}

void OffscreenShow::warm_up(float seconds, double warm, int fps) {
  if (warm * double(fps) > double(kMaxCaptureFrames)) {
    fatal("a warm-up of " + seconds_text(warm) + " s at " + std::to_string(fps) +
          " fps, more than the limit of " + std::to_string(kMaxCaptureFrames) + " frames");
  }
  for (float t : warm_up_times(seconds, warm, fps)) draw(t);
}

RgbImage OffscreenShow::image() {
  RgbImage image{screen_->width(), screen_->height(), screen_->read_rgb()};
  set_up_deadline_.reset();
  frame_deadline_.reset();
  return image;
}

bool OffscreenShow::ends_at(float seconds) const {
  const SyncTable& table = engine_->context.sync_table;
  return show_ended(table.rows, table.rate, seconds);
}

std::vector<float> warm_up_times(float seconds, double warm, int fps) {
  std::vector<float> times;
  if (!(warm > 0.0) || fps <= 0) return times;
  auto frames = uint64_t(std::llround(warm * double(fps)));
  for (uint64_t n = frames; n >= 1; --n) {
    // The capture's own arithmetic: a frame's time in double, then float.
    double t = double(seconds) - double(n) / double(fps);
    if (t < 0.0) continue;
    times.push_back(float(t));
  }
  return times;
}

}  // namespace qz
