// The UTF-8 check of symbol texts: the forms a text editor produces pass,
// every malformed form fails.
#include "espresso/utf8.h"

#include <gtest/gtest.h>

namespace {

struct Utf8Case {
  const char* name;
  // Built from a literal, so it ends at the first zero byte; a row with an embedded zero would be
  // cut short there.
  std::string_view text;
  bool valid;
};

// The boundary rows pin the second-byte limits: F4 8F BF BF is U+10FFFF and F4 90 80 80 is one
// past it, while C0 AF spells 0x2F in two bytes.
const Utf8Case kCases[] = {
    {"empty", "", true},
    {"ascii", "sceneSelector", true},
    {"two bytes", "caf\xC3\xA9", true},
    {"three bytes", "\xE2\x82\xAC", true},
    {"four bytes", "\xF0\x9F\x98\x80", true},
    {"highest code point", "\xF4\x8F\xBF\xBF", true},
    {"lone continuation", "\x80", false},
    {"truncated sequence", "\xE2\x82", false},
    {"bad continuation", "\xC3\x28", false},
    {"overlong two bytes", "\xC0\xAF", false},
    {"overlong three bytes", "\xE0\x80\xAF", false},
    {"surrogate", "\xED\xA0\x80", false},
    {"past U+10FFFF", "\xF4\x90\x80\x80", false},
    {"invalid lead byte", "\xFF", false},
};

TEST(Utf8, Table) {
  for (const Utf8Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qz::is_valid_utf8(c.text), c.valid);
  }
}

}  // namespace
