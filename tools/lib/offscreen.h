// An OpenGL 4.3 core context that needs no display, for the tools that render
// the show into files. Its screen is an off-screen surface of W x H pixels
// that stands in for the window's default framebuffer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/shell.h"

namespace qz {

class OffscreenContext {
 public:
  // Creates the context and its W x H screen and makes it current on the
  // calling thread; failure is a fatal stop naming the step.
  static std::unique_ptr<OffscreenContext> create(int width, int height);
  virtual ~OffscreenContext() = default;

  // The context creator's own lookup of GL functions.
  virtual GlContextResolver gl_resolver() = 0;

  // The screen's pixels as 8-bit RGB triples, top row first.
  virtual std::vector<uint8_t> read_rgb() = 0;

  int width() const { return width_; }
  int height() const { return height_; }

 protected:
  OffscreenContext(int width, int height) : width_(width), height_(height) {}

 private:
  int width_;                              // pixels, 1 or more
  int height_;
};

}  // namespace qz
