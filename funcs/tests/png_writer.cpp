// The test PNG writer: zlib framing around stored blocks of filter-0 rows.
#include "funcs/tests/png_writer.h"

#include <algorithm>

namespace qz::test {
namespace {

uint32_t adler32(const Bytes& bytes) {
  uint32_t a = 1, b = 0;
  for (uint8_t byte : bytes) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

// A zlib stream of stored blocks (at most 65535 bytes each).
Bytes zlib_stored(const Bytes& raw) {
  ByteWriter w;
  w.u8(0x78).u8(0x01);
  size_t at = 0;
  do {
    size_t n = std::min<size_t>(raw.size() - at, 65535);
    bool last = at + n == raw.size();
    w.u8(last ? 1 : 0);
    w.u8(uint8_t(n)).u8(uint8_t(n >> 8)).u8(uint8_t(~n)).u8(uint8_t(~n >> 8));
    w.raw(Bytes(raw.begin() + long(at), raw.begin() + long(at + n)));
    at += n;
  } while (at < raw.size());
  return w.u32(adler32(raw)).bytes;
}

}  // namespace

uint32_t png_crc(const Bytes& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void png_chunk(ByteWriter& w, const char* type, const Bytes& data) {
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  w.u32(uint32_t(data.size())).raw(typed).u32(png_crc(typed));
}

Bytes encode_png(uint32_t w, uint32_t h, const Bytes& pixels) {
  // Each row is preceded by its filter byte, 0: no filter.
  Bytes raw;
  size_t stride = size_t(w) * 4;
  for (uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), pixels.begin() + long(y * stride), pixels.begin() + long((y + 1) * stride));
  }
  ByteWriter png;
  png.raw({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
  // 8 bits per channel, colour type 6 (RGBA), deflate, adaptive filters, no interlace.
  png_chunk(png, "IHDR", ByteWriter{}.u32(w).u32(h).u8(8).u8(6).u8(0).u8(0).u8(0).bytes);
  png_chunk(png, "IDAT", zlib_stored(raw));
  png_chunk(png, "IEND", {});
  return png.bytes;
}

}  // namespace qz::test
