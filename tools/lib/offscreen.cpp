// The read-back that every off-screen context shares: the screen is the
// default framebuffer's back buffer, as in the show's window.
#include "tools/lib/offscreen.h"

#include <algorithm>
#include <string>

#include "common/budgets.h"
#include "common/fatal.h"

namespace qz {
namespace {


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

void check_screen_budget(int width, int height) {
  uint64_t pixels = uint64_t(width) * uint64_t(height);
  if (pixels > kMaxScreenPixels) {
    fatal("a screen of " + std::to_string(width) + "x" + std::to_string(height) + " has " +
          std::to_string(pixels) + " pixels, more than the limit of " +
          std::to_string(kMaxScreenPixels));
  }
}

std::vector<uint8_t> OffscreenContext::read_rgb() {
  size_t row = size_t(width()) * 3;
  std::vector<uint8_t> top_down(row * size_t(height()));
  // The program may leave one of its own framebuffers bound.
  read_back_.bind_framebuffer(kGlReadFramebuffer, 0);
  read_back_.read_buffer(kGlBack);
  read_back_.pixel_store(kGlPackAlignment, 1);
  // In bands of rows, so no single read asks the driver for a huge buffer.
  // GL's rows run bottom-up; images run top-down.
  constexpr size_t kBandBytes = 16u << 20;
  int band_rows = int(std::max<size_t>(1, std::min<size_t>(kBandBytes / row, size_t(height()))));
  std::vector<uint8_t> band(row * size_t(band_rows));
  for (int y0 = 0; y0 < height(); y0 += band_rows) {
    int rows = std::min(band_rows, height() - y0);
    read_back_.read_pixels(0, y0, width(), rows, kGlRgb, kGlUnsignedByte, band.data());
    for (int y = 0; y < rows; ++y)
      std::copy_n(band.begin() + ptrdiff_t(row * size_t(y)), row,
                  top_down.begin() + ptrdiff_t(row * size_t(height() - 1 - (y0 + y))));
  }
  read_back_.bind_framebuffer(kGlFramebuffer, 0);
  return top_down;
}

}  // namespace qz
