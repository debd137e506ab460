// The preview's text over the picture: boxes of lines drawn with
// stb_easy_font's quads through GL functions of its own (not the GL table,
// so that no build records or deletes them), and the window's pixels read
// back for a screenshot. Every GL state it touches is put back, so the next
// frame of the project sees the state its own ops left.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/lib/png_file.h"

namespace qz::preview {

struct OverlayBox {
  enum class Place : uint8_t { TopLeft, Bottom };
  Place place = Place::TopLeft;
  std::vector<std::string> lines;          // ASCII, a tab to the next column; wrapped to the window
  uint8_t background[4] = {0, 0, 0, 200};  // RGBA
  uint8_t text[4] = {255, 255, 255, 255};
};

class TextOverlay {
 public:
  // Needs the window's context current and the GL table's resolver set.
  TextOverlay();
  ~TextOverlay();
  TextOverlay(const TextOverlay&) = delete;
  TextOverlay& operator=(const TextOverlay&) = delete;

  // Draws the boxes over the window's framebuffer of W x H pixels; a box at
  // the bottom shows only the first lines that fit in two fifths of it.
  void draw(int width, int height, const std::vector<OverlayBox>& boxes);

 private:
  struct Gl;
  std::unique_ptr<Gl> gl_;
};

// The window's framebuffer as it stands (before the swap), top row first.
RgbImage read_window_pixels(int width, int height);

// How many characters of the overlay's font fit across a window of W x H.
int overlay_columns(int width, int height);

// `lines` cut to `columns` characters a line, long ones continued on the
// next; every character outside printable ASCII (but the tab) becomes '?'.
std::vector<std::string> wrap_lines(const std::vector<std::string>& lines, int columns);

}  // namespace qz::preview
