// The show drawn frame by frame without a display, at show times the caller
// chooses: the engine of `render`, `capture` and `profile`.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/op_vm.h"
#include "tools/lib/deadline.h"
#include "tools/lib/fault_place.h"
#include "tools/lib/offscreen.h"
#include "tools/lib/png_file.h"

namespace qz {

class OffscreenShow {
 public:
  // The off-screen context of W x H, then the engine from `blob`, the GL
  // table, and the program's one-time set-up. Every failure is fatal; a
  // fault of the op program is placed by `names` (the source's lines, or op
  // indexes for a blob alone). The set-up, the first frame and its read-back
  // together have kMaxSetUpSeconds, every later frame kMaxFrameSeconds: a
  // driver that compiles or draws longer stops the command.
  OffscreenShow(std::vector<uint8_t> blob, int width, int height, ProjectNames names = {});

  // The same with an engine its caller built before asking for any GL, so
  // that a malformed project is named whatever the machine's GL can do;
  // `places`, when given, is what built it, and places its faults.
  OffscreenShow(std::unique_ptr<OpVm> engine, int width, int height,
                std::unique_ptr<FaultPlaces> places = nullptr);

  // One frame as the show would draw it at show time `seconds`: the viewport
  // variables, the backdrop, then the engine's tick with its clock standing
  // at `seconds`. True when the show would end with this frame.
  bool draw(float seconds);

  // The frames before the one at `seconds`, as the show draws them at `fps`
  // frames a second: those at seconds - n / fps for n = N down to 1, where N
  // is `warm` x fps rounded (none before show time 0). What a frame leaves
  // in the framebuffers (feedback) is then in the frame at `seconds`, as in
  // a capture that reached it. A warm of 0 draws nothing.
  void warm_up(float seconds, double warm, int fps);

  // What the last frame left on the screen.
  RgbImage image();

  // Whether a frame at show time `seconds` is the show's last (the tick's own test).
  bool ends_at(float seconds) const;

  OpVm& engine() { return *engine_; }

 private:
  void start_set_up_clock();
  void set_up();                           // the clock stopped, the GL table, run_init

  std::unique_ptr<OffscreenContext> screen_;
  std::unique_ptr<FaultPlaces> places_;
  std::unique_ptr<OpVm> engine_;
  float clock_ = 0.0f;                     // backdrop clock, +0.01 per frame as in the show
  std::unique_ptr<Deadline> set_up_deadline_;  // until the first frame is read back or a second drawn
  std::unique_ptr<Deadline> frame_deadline_;   // every later frame, until its read-back or the next
  int frames_drawn_ = 0;
};

// The warm-up frames' show times: those of `warm_up`, earliest first.
std::vector<float> warm_up_times(float seconds, double warm, int fps);

}  // namespace qz
