// PNG chunk walk: signature, then chunks of length (u32, big-endian), type,
// data and CRC. Only lengths and the header are read; the decoder checks
// everything else.
#include "funcs/png_budget.h"

#include <string_view>

#include "common/budgets.h"
#include "common/fatal.h"
#include "common/message_text.h"
#include "funcs/png_decode.h"

namespace qz {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint64_t kChunkOverhead = 12;  // length, type, CRC

uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// A chunk type added to a message: its letters, or hex for other bytes.
void add_type(MessageText& text, const uint8_t* type) {
  bool letters = true;
  for (int i = 0; i < 4; ++i) {
    uint8_t c = type[i];
    letters = letters && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
  }
  if (letters) {
    text.add(std::string_view(reinterpret_cast<const char*>(type), 4));
    return;
  }
  text.add("0x");
  for (int i = 0; i < 4; ++i) text.add_hex(type[i], 2);
}

bool is_type(const uint8_t* type, const char (&name)[5]) {
  for (int i = 0; i < 4; ++i) {
    if (type[i] != uint8_t(name[i])) return false;
  }
  return true;
}

}  // namespace

uint64_t png_checked_pixel_bytes(const uint8_t* data, uint32_t length) {
  if (length < sizeof kSignature) return 0;
  for (size_t i = 0; i < sizeof kSignature; ++i) {
    if (data[i] != kSignature[i]) return 0;
  }
  uint64_t width = 0, height = 0;
  uint32_t other_chunks = 0;
  bool has_header = false;
  uint64_t at = sizeof kSignature;
  while (at + 8 <= length) {
    const uint32_t size = be32(data + at);
    const uint8_t* type = data + at + 4;
    if (!is_type(type, "IDAT")) {
      if (size > kMaxPngChunkBytes) {
        MessageText text;
        add_type(text.add("PNG chunk "), type);
        text.add(" of ").add(size).add(" bytes, more than the limit of ").add(kMaxPngChunkBytes);
        fatal(text.view());
      }
      if (++other_chunks > kMaxPngChunks) {
        MessageText text;
        text.add("PNG with more than ").add(kMaxPngChunks).add(" chunks besides image data");
        fatal(text.view());
      }
    }
    // The first header counts, wherever it stands: libpng passes over an
    // ancillary chunk before it, and refuses any later one.
    if (!has_header && is_type(type, "IHDR") && size >= 8 && at + 16 <= length) {
      width = be32(data + at + 8);
      height = be32(data + at + 12);
      has_header = true;
    }
    if (is_type(type, "IEND")) break;
    at += kChunkOverhead + size;
  }
  if (!image_size_ok(uint32_t(width), uint32_t(height))) return 0;
  return width * height * 4;
}

}  // namespace qz
