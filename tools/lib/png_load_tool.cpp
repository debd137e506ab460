// The tools' loadFromMemoryPNG, linked into quenzel-tool in place of the
// show's (funcs/png_load.cpp over libpng, funcs/png_load_wic.cpp over WIC):
// the tools say nothing on standard output unless asked, and an image the
// decoder refuses, or a system without a decoder, is a warning at the
// texture op's line on standard error.
#include <cstdio>

#include "common/message_text.h"
#include "funcs/png_decode.h"
#include "tools/lib/fault_place.h"

namespace qz {

bool loadFromMemoryPNG(DecodedImage& image, const uint8_t* data, uint32_t length) {
  PngDecode result = decode_png(image, data, length);
  if (result.kind != PngDecode::Kind::Refused && result.kind != PngDecode::Kind::NoDecoder)
    return true;
  MessageText line;
  write_fault_warning_place(line);
  if (result.kind == PngDecode::Kind::NoDecoder) {
    line.add("the system has no PNG decoder (the imaging component: 0x").add_hex(result.error, 8);
    std::fprintf(stderr, "%s): the texture is empty\n", line.c_str());
    return false;
  }
  line.add("its image of ").add(result.width).add(" x ").add(result.height);
  line.add(" is refused by the decoder (more than ").add(kMaxImageSide);
  line.add(" pixels a side or ").add(kMaxImageBytes >> 20).add(" MiB): the texture is empty");
  std::fprintf(stderr, "%s\n", line.c_str());
  return true;
}

}  // namespace qz
