/* The decoding direction of the filter, step for step as xz's simple x86
   coder runs it over one buffer (tests/exepack_test.cpp undoes liblzma's
   encoder with it on every sample of its corpus). */
#include "tools/exepack/x86_filter.h"

/* The byte after a 32-bit displacement that the filter considers: 00 or FF. */
static int is_edge_byte(uint8_t b) { return b == 0 || b == 0xFF; }

/* xz's two tables over the 3-bit history of recent E8/E9 bytes, as bit
   fields so the stub needs no read-only data: whether a conversion is
   allowed {1, 1, 1, 0, 1, 0, 0, 0}, and the byte whose edge value stops it
   {0, 1, 2, 2, 3, 3, 3, 3} (two bits each). */
#define ALLOWED(history) ((0x17u >> (history)) & 1)
#define BIT_NUMBER(history) ((0xFFA4u >> 2 * (history)) & 3)

void qz_x86_unfilter(uint8_t* data, size_t size) {
  uint32_t prev_mask = 0, prev_pos = (uint32_t)-5;
  size_t pos = 0;
  if (size < 5) return;
  while (pos <= size - 5) {
    uint8_t b = data[pos];
    uint32_t offset;
    if (b != 0xE8 && b != 0xE9) {
      pos++;
      continue;
    }
    offset = (uint32_t)pos - prev_pos;
    prev_pos = (uint32_t)pos;
    if (offset > 5) {
      prev_mask = 0;
    } else {
      uint32_t i;
      for (i = 0; i < offset; i++) prev_mask = (prev_mask & 0x77) << 1;
    }
    b = data[pos + 4];
    if (is_edge_byte(b) && ALLOWED((prev_mask >> 1) & 7) && (prev_mask >> 1) < 0x10) {
      uint32_t src = (uint32_t)b << 24 | (uint32_t)data[pos + 3] << 16 |
                     (uint32_t)data[pos + 2] << 8 | data[pos + 1];
      uint32_t dest;
      for (;;) {
        uint32_t i;
        dest = src - ((uint32_t)pos + 5);
        if (prev_mask == 0) break;
        i = BIT_NUMBER((prev_mask >> 1) & 7);
        if (!is_edge_byte((uint8_t)(dest >> (24 - i * 8)))) break;
        src = dest ^ ((1u << (32 - i * 8)) - 1);
      }
      data[pos + 4] = (uint8_t)~(((dest >> 24) & 1) - 1);
      data[pos + 3] = (uint8_t)(dest >> 16);
      data[pos + 2] = (uint8_t)(dest >> 8);
      data[pos + 1] = (uint8_t)dest;
      pos += 5;
      prev_mask = 0;
    } else {
      pos++;
      prev_mask |= 1;
      if (is_edge_byte(b)) prev_mask |= 0x10;
    }
  }
}
