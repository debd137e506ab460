// The show drawn frame by frame without a display, at show times the caller
// chooses: the engine of `render` and `capture`.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/op_vm.h"
#include "tools/lib/deadline.h"
#include "tools/lib/offscreen.h"
#include "tools/lib/png_file.h"

namespace qz {

class OffscreenShow {
 public:
  // The off-screen context of W x H, then the engine from `blob`, the GL
  // table, and the program's one-time set-up. Every failure is fatal. The
  // set-up, the first frame and its read-back together have
  // kMaxSetUpSeconds: a driver that compiles longer stops the command.
  OffscreenShow(std::vector<uint8_t> blob, int width, int height);

  // The same with an engine its caller built before asking for any GL, so
  // that a malformed project is named whatever the machine's GL can do.
  OffscreenShow(std::unique_ptr<OpVm> engine, int width, int height);

  // One frame as the show would draw it at show time `seconds`: the viewport
  // variables, the backdrop, then the engine's tick with its clock standing
  // at `seconds`. True when the show would end with this frame.
  bool draw(float seconds);

  // What the last frame left on the screen.
  RgbImage image();

  // Whether a frame at show time `seconds` is the show's last (the tick's own test).
  bool ends_at(float seconds) const;

  OpVm& engine() { return *engine_; }

 private:
  void start_set_up_clock();
  void set_up();                           // the clock stopped, the GL table, run_init

  std::unique_ptr<OffscreenContext> screen_;
  std::unique_ptr<OpVm> engine_;
  float clock_ = 0.0f;                     // backdrop clock, +0.01 per frame as in the show
  std::unique_ptr<Deadline> set_up_deadline_;  // until the first frame is read back or a second drawn
  int frames_drawn_ = 0;
};

}  // namespace qz
