// An OpenGL 4.3 core context that needs no display, for the tools that render
// the show into files. Its screen is an off-screen surface of W x H pixels
// that stands in for the window's default framebuffer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/shell.h"
#include "funcs/gl_types.h"

namespace qz {

// A screen of more than kMaxScreenPixels is a fatal stop, before any context.
void check_screen_budget(int width, int height);

class OffscreenContext {
 public:
  // Creates the context and its W x H screen and makes it current on the
  // calling thread; failure is a fatal stop naming the step.
  static std::unique_ptr<OffscreenContext> create(int width, int height);
  virtual ~OffscreenContext() = default;

  // The context creator's own lookup of GL functions.
  virtual GlContextResolver gl_resolver() = 0;

  // The screen's pixels as 8-bit RGB triples, top row first.
  std::vector<uint8_t> read_rgb();

  int width() const { return width_; }
  int height() const { return height_; }

 protected:
  OffscreenContext(int width, int height) : width_(width), height_(height) {}

  // Looks up the GL calls of the read-back; the creator calls it once its
  // context is current. A missing one is a fatal stop.
  void look_up_read_back();

 private:
  // The few GL calls of the read-back, looked up like every other.
  struct ReadBackCalls {
    void(QZ_GL_APIENTRY* bind_framebuffer)(uint32_t target, uint32_t framebuffer) = nullptr;
    void(QZ_GL_APIENTRY* read_buffer)(uint32_t mode) = nullptr;
    void(QZ_GL_APIENTRY* pixel_store)(uint32_t name, int32_t value) = nullptr;
    void(QZ_GL_APIENTRY* read_pixels)(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t format,
                                      uint32_t type, void* data) = nullptr;
  };

  int width_;                              // pixels, 1 or more
  int height_;
  ReadBackCalls read_back_;
};

}  // namespace qz
