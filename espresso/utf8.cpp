#include "espresso/utf8.h"

#include <cstdint>

namespace qz {
namespace {

bool is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Length of the sequence that starts with `lead` and the allowed range of
// its second byte (which rules out overlong forms, surrogates and values
// past U+10FFFF); 0 for a byte that cannot start a sequence.
int sequence_length(uint8_t lead, uint8_t& low, uint8_t& high) {
  low = 0x80;
  high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    return 4;
  }
  return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    uint8_t low, high;
    int length = sequence_length(uint8_t(text[i]), low, high);
    if (length == 0 || text.size() - i < size_t(length)) return false;
    if (length > 1) {
      uint8_t second = uint8_t(text[i + 1]);
      if (second < low || second > high) return false;
      for (int k = 2; k < length; ++k) {
        if (!is_continuation(uint8_t(text[i + k]))) return false;
      }
    }
    i += size_t(length);
  }
  return true;
}

}  // namespace qz
