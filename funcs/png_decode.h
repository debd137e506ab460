// Decoding of the project's PNG images into premultiplied 8-bit RGBA rows,
// top row first. png_libpng.cpp and png_wic.cpp are the two backends.
#pragma once

#include <cstdint>
#include <vector>

#include "common/budgets.h"

namespace qz {

// Images beyond kMaxImageSide and kMaxImageBytes are refused: they can only
// come from a damaged or hostile header.

struct DecodedImage {
  uint32_t width = 0;           // pixels; 0 until decoded
  uint32_t height = 0;          // pixels; 0 until decoded
  std::vector<uint8_t> pixels;  // R, G, B, A premultiplied, rows of width * 4
  uint32_t size() const { return static_cast<uint32_t>(pixels.size()); }
};

// Prints "texture_loadFromMemoryPNG" and decodes `data`. An image larger
// than the buffer grows it; an undecodable or absurd image leaves 0 x 0.
// False only when the platform's decoder itself cannot be created.
bool loadFromMemoryPNG(DecodedImage& image, const uint8_t* data, uint32_t length);

// What the platform's decoder made of the bytes, for the two
// loadFromMemoryPNG that use it (the show's, and the tools' own).
struct PngDecode {
  enum class Kind : uint8_t { Decoded, NotPng, Refused, NoDecoder };
  Kind kind = Kind::NotPng;
  uint32_t width = 0;                      // Decoded, Refused: the header's size
  uint32_t height = 0;
  uint32_t error = 0;                      // NoDecoder: why the system has none (an HRESULT)
};
PngDecode decode_png(DecodedImage& image, const uint8_t* data, uint32_t length);

// True when a header's size can be decoded: both sides at most
// kMaxImageSide and the pixels at most kMaxImageBytes.
inline bool image_size_ok(uint32_t width, uint32_t height) {
  return width <= kMaxImageSide && height <= kMaxImageSide &&
         uint64_t(width) * height * 4 <= kMaxImageBytes;
}

// Colour times alpha over 255, rounded to nearest.
inline uint8_t premultiply(uint8_t colour, uint8_t alpha) {
  return static_cast<uint8_t>((colour * alpha + 127) / 255);
}

}  // namespace qz
