// decode_png with libpng's simplified API (png_load.cpp prints the show's
// lines around it).
#include <png.h>

#include "funcs/png_decode.h"

namespace qz {

namespace {

// `count` is in pixels, so the rest of a larger buffer stays untouched. Alpha is kept; a colour of
// 200 at alpha 128 becomes (25600 + 127) / 255 = 100.
void premultiply_rows(std::vector<uint8_t>& pixels, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    uint8_t* p = &pixels[i * 4];
    p[0] = premultiply(p[0], p[3]);
    p[1] = premultiply(p[1], p[3]);
    p[2] = premultiply(p[2], p[3]);
  }
}

}  // namespace

PngDecode decode_png(DecodedImage& image, const uint8_t* data, uint32_t length) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  // Not a PNG: the image stays 0 x 0.
  if (png_image_begin_read_from_memory(&png, data, length) == 0) {
    png_image_free(&png);
    return {PngDecode::Kind::NotPng};
  }
  if (!image_size_ok(png.width, png.height)) {
    png_image_free(&png);
    return {PngDecode::Kind::Refused, png.width, png.height};
  }
  // Requests four 8-bit channels with straight alpha, whatever the PNG stores, which the byte
  // count and premultiply_rows rely on.
  png.format = PNG_FORMAT_RGBA;
  uint64_t bytes = uint64_t(png.width) * png.height * 4;
  // A fresh buffer lets a failed read leave the image as it was. It is never smaller than the old
  // one, so size() can exceed width * height * 4.
  std::vector<uint8_t> pixels(bytes > image.pixels.size() ? bytes : image.pixels.size(), 0);
  if (png_image_finish_read(&png, nullptr, pixels.data(), int(png.width * 4), nullptr) == 0) {
    png_image_free(&png);
    return {PngDecode::Kind::NotPng};
  }
  premultiply_rows(pixels, uint64_t(png.width) * png.height);
  image.pixels = std::move(pixels);
  image.width = png.width;
  image.height = png.height;
  return {PngDecode::Kind::Decoded, png.width, png.height};
}

}  // namespace qz
