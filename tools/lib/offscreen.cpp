// The read-back that every off-screen context shares: the screen is the
// default framebuffer's back buffer, as in the show's window.
#include "tools/lib/offscreen.h"

#include <algorithm>
#include <string>

#include "common/fatal.h"

namespace qz {
namespace {

// Beside the names that the ops use (gl_types.h).
constexpr GLenum kGlReadFramebuffer = 0x8CA8;
constexpr GLenum kGlBack = 0x0405;
constexpr GLenum kGlPackAlignment = 0x0D05;

template <class Fn>
void look_up(GlContextResolver resolver, Fn& slot, const char* name) {
  slot = reinterpret_cast<Fn>(resolver(name));
  if (slot == nullptr) fatal(std::string("off-screen context: no ") + name);
}

}  // namespace

void OffscreenContext::look_up_read_back() {
  GlContextResolver resolver = gl_resolver();
  look_up(resolver, read_back_.bind_framebuffer, "glBindFramebuffer");
  look_up(resolver, read_back_.read_buffer, "glReadBuffer");
  look_up(resolver, read_back_.pixel_store, "glPixelStorei");
  look_up(resolver, read_back_.read_pixels, "glReadPixels");
}

std::vector<uint8_t> OffscreenContext::read_rgb() {
  size_t row = size_t(width()) * 3;
  std::vector<uint8_t> bottom_up(row * size_t(height()));
  // The program may leave one of its own framebuffers bound.
  read_back_.bind_framebuffer(kGlReadFramebuffer, 0);
  read_back_.read_buffer(kGlBack);
  read_back_.pixel_store(kGlPackAlignment, 1);
  read_back_.read_pixels(0, 0, width(), height(), kGlRgb, kGlUnsignedByte, bottom_up.data());
  read_back_.bind_framebuffer(kGlFramebuffer, 0);
  // GL's rows run bottom-up; images run top-down.
  std::vector<uint8_t> top_down(bottom_up.size());
  for (int y = 0; y < height(); ++y)
    std::copy_n(bottom_up.begin() + ptrdiff_t(row * size_t(height() - 1 - y)), row,
                top_down.begin() + ptrdiff_t(row * size_t(y)));
  return top_down;
}

}  // namespace qz
