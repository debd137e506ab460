// 8-bit RGB images as PNG files, for the tools that write what the show draws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qz {

struct RgbImage {
  int width = 0;                           // pixels
  int height = 0;
  std::vector<uint8_t> pixels;             // width * height RGB triples, top row first
};

// Writes `image` as an 8-bit RGB PNG; failure is a fatal stop naming the file.
void write_png(const std::string& path, const RgbImage& image);

// Reads any PNG as 8-bit RGB (alpha dropped); failure is a fatal stop.
RgbImage read_png(const std::string& path);

}  // namespace qz
