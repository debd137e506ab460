// message_name, in a file of its own: only the tools name files in their
// messages, and the show, which links MessageText, does not link this.
#include "common/message_text.h"

namespace qz {

namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

std::string message_name(std::string_view name) {
  bool plain = true;
  for (char c : name) plain = plain && !is_control(static_cast<unsigned char>(c));
  if (plain) return std::string(name);
  static const char kDigits[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : name) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (is_control(byte)) {
      out += "\\x";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace qz
