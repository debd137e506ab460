// The show's loadFromMemoryPNG over libpng: its lines on standard output
// around decode_png. It stands alone in its file so that the tools can link
// their own (tools/lib/png_load_tool.cpp), which prints nothing there.
#include <cstdio>

#include "funcs/png_decode.h"

namespace qz {

bool loadFromMemoryPNG(DecodedImage& image, const uint8_t* data, uint32_t length) {
  std::printf("texture_loadFromMemoryPNG\n");
  PngDecode result = decode_png(image, data, length);
  if (result.kind == PngDecode::Kind::Refused)
    std::printf("loadFromMemoryPNG: image of %ux%u refused\n", result.width, result.height);
  return true;
}

}  // namespace qz
