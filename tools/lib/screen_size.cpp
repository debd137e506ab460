/*
 * Cuts the text at its first 'x' and holds both halves to one rule, so "1920x1080x2" fails because
 * "1080x2" is not wholly digits.
 */
#include "tools/lib/screen_size.h"

#include <charconv>

namespace qz {
namespace {

bool parse_side(std::string_view text, int& side) {
  if (text.empty()) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), side);
  return error == std::errc() && end == text.data() + text.size() && side >= 1 &&
         side <= kMaxScreenSide;
}

}  // namespace

// Width may already be written when the height fails, so neither output counts on false.
bool parse_screen_size(std::string_view text, int& width, int& height) {
  size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  return parse_side(text.substr(0, x), width) && parse_side(text.substr(x + 1), height);
}

}  // namespace qz
