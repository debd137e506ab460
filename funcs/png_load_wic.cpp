// The show's loadFromMemoryPNG on Windows: its lines on standard output
// around decode_png, the system's names for a missing imaging component
// among them. It stands alone in its file so that the tools can link their
// own (tools/lib/png_load_tool.cpp), which prints nothing there.
#include <cstdio>

#include "common/message_text.h"
#include "funcs/png_decode.h"

namespace qz {
namespace {

void print_factory_failure(uint32_t hr) {
  switch (hr) {
    case 0x80004002:
      std::fputs("E_NOINTERFACE\n", stdout);
      break;
    case 0x80004003:
      std::fputs("E_POINTER\n", stdout);
      break;
    case 0x80040110:
      std::fputs("CLASS_E_NOAGGREGATION\n", stdout);
      break;
    case 0x80040154:
      std::fputs("REGDB_E_CLASSNOTREG\n", stdout);
      break;
    case 0x800401F0:
      std::fputs("CO_E_NOTINITIALIZED\n", stdout);
      break;
    default:
      break;
  }
  MessageText line;
  line.add("loadFromMemoryPNG: Couldn't create CoInstance -> ").add_hex(hr);
  std::fputs(line.add("\n").c_str(), stdout);
}

}  // namespace

bool loadFromMemoryPNG(DecodedImage& image, const uint8_t* data, uint32_t length) {
  std::fputs("texture_loadFromMemoryPNG\n", stdout);
  PngDecode result = decode_png(image, data, length);
  if (result.kind == PngDecode::Kind::NoDecoder) {
    print_factory_failure(result.error);
    return false;
  }
  if (result.kind == PngDecode::Kind::Refused) {
    MessageText line;
    line.add("loadFromMemoryPNG: image of ").add(result.width).add("x").add(result.height);
    std::fputs(line.add(" refused\n").c_str(), stdout);
  }
  return true;
}

}  // namespace qz
