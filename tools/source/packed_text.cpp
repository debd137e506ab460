/*
 * Line ends are judged by neighbouring bytes, so no state is carried along, and is_packed_text
 * accepts just what a round trip through the other two reproduces.
 */
#include "tools/source/packed_text.h"

namespace qz::source {

std::optional<std::vector<uint8_t>> to_packed_text(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() + text.size() / 16 + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0') return std::nullopt;
    // An existing CR LF is copied unchanged: "a\nb\r\n" becomes "a\r\nb\r\n" and the zero.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(uint8_t(text[i]));
  }
  out.push_back(0);
  return out;
}

bool is_packed_text(const std::vector<uint8_t>& data) {
  if (data.empty() || data.back() != 0) return false;
  // Stopping before the closing zero keeps data[i + 1] in range.
  for (size_t i = 0; i + 1 < data.size(); ++i) {
    if (data[i] == 0) return false;
    if (data[i] == '\n' && (i == 0 || data[i - 1] != '\r')) return false;
    if (data[i] == '\r' && data[i + 1] != '\n') return false;
  }
  return true;
}

std::string plain_text(std::string_view text) {
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r') out.push_back(c);
  return out;
}

}  // namespace qz::source
