#include "common/message_text.h"

#include <cstring>

namespace qz {

MessageText& MessageText::add(std::string_view text) {
  size_t n = text.size() < kCapacity - len_ ? text.size() : kCapacity - len_;
  std::memcpy(bytes_ + len_, text.data(), n);
  len_ += n;
  return *this;
}

// The digits from the last one back: a loop, where std::to_chars brings a
// table of digit pairs into the show.
MessageText& MessageText::add(uint64_t value) {
  char digits[20];   // 18,446,744,073,709,551,615 at most
  size_t first = sizeof digits;
  do {
    digits[--first] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return add(std::string_view(digits + first, sizeof digits - first));
}

// Digits come out lowest first (0xabc gives c, b, a), so they are reversed after the padding zeros
// have gone out.
MessageText& MessageText::add_hex(uint64_t value, int min_digits) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value & 15];
    value >>= 4;
  } while (value != 0 && n < 16);
  for (int pad = n; pad < min_digits; ++pad) add("0");
  char forward[16];
  for (int i = 0; i < n; ++i) forward[i] = digits[n - 1 - i];
  return add(std::string_view(forward, static_cast<size_t>(n)));
}

const char* MessageText::c_str() {
  bytes_[len_] = '\0';
  return bytes_;
}

}  // namespace qz
