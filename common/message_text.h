// A line of text built in a fixed buffer: the few messages that carry
// numbers, without printf. Nothing is allocated, so a message can still be
// made when the allocator has failed; what does not fit is cut off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qz {

class MessageText {
 public:
  MessageText& add(std::string_view text);
  // Decimal digits, as printf's %u (and %d for values that are not negative).
  MessageText& add(uint64_t value);
  // Lower-case hexadecimal digits, at least `min_digits` of them with zeros
  // in front, as printf's %0Nx; no prefix.
  MessageText& add_hex(uint64_t value, int min_digits = 1);

  std::string_view view() const { return std::string_view(bytes_, len_); }
  // The text with a terminating zero (which the capacity keeps room for).
  const char* c_str();

  static constexpr size_t kCapacity = 511;   // characters

 private:
  char bytes_[kCapacity + 1];
  size_t len_ = 0;
};

// A name (of a file, mostly) as a message shows it: as it is, unless it
// holds a control byte, which would break the message's one line or move a
// terminal's cursor. Such a name is shown double-quoted, with \n, \r, \t,
// \" and \\ and \xHH for the other control bytes: "a\nb.qzp".
std::string message_name(std::string_view name);

}  // namespace qz
