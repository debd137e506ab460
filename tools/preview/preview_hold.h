// What the preview keeps of its pictures that the show never needs to: the
// last frame, to show again while paused without running the frame program
// (a feedback project's picture then holds still), and the framebuffers'
// contents, carried from a build to the one that replaces it when a slot
// keeps its size and formats (a reload or a panel edit keeps the trails).
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/op_vm.h"

namespace qz::preview {

using GlResolver = void* (*)(std::string_view name);

class HeldPicture {
 public:
  explicit HeldPicture(GlResolver resolver);
  ~HeldPicture();                          // with the GL context still current
  HeldPicture(const HeldPicture&) = delete;
  HeldPicture& operator=(const HeldPicture&) = delete;

  // Copies the window's picture of W x H (the frame just drawn, before the
  // preview's text) into the preview's own framebuffer.
  void keep(int width, int height);
  // Draws the kept picture on the window again; false when none of this
  // size is kept.
  bool show(int width, int height);

 private:
  struct Calls;
  Calls* calls_;
  uint32_t framebuffer_ = 0;
  uint32_t colour_ = 0;                    // a renderbuffer of the window's size
  int width_ = 0;
  int height_ = 0;
  bool kept_ = false;
};

// The end of a frame's GL work, waited for in slices so that the window
// stays responsive to its events while a heavy frame draws: the preview
// never blocks on a frame's work for longer than one slice at a time.
class FrameFence {
 public:
  explicit FrameFence(GlResolver resolver);
  ~FrameFence();

  // Marks the end of the GL work issued so far and sends it to the driver.
  void place();
  // Waits up to `ms` for the marked work; true when it is done (or nothing
  // is marked, or the driver has no fences).
  bool wait(int ms);

 private:
  struct Calls;
  Calls* calls_;
  void* sync_ = nullptr;
};

// Copies every framebuffer attachment of `from` into the same slot of `to`
// where both builds make a framebuffer of the same size and attachment
// formats there; the others start as the new build's set-up leaves them.
// The number of slots carried.
int carry_framebuffers(const OpVm& from, OpVm& to, GlResolver resolver);

}  // namespace qz::preview
