// The packed-text form: what packs, what counts as packed, and that every
// record counted as packed unpacks to a text that packs to the same bytes.
#include "tools/source/packed_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qz::source {
namespace {

std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(PackedText, PacksLineEndsToCrLfWithOneClosingZero) {
  struct Case { std::string_view text, packed; };
  const Case cases[] = {
      {"", std::string_view("\0", 1)},
      {"a", std::string_view("a\0", 2)},
      {"a\nb\n", std::string_view("a\r\nb\r\n\0", 7)},
      {"a\r\nb", std::string_view("a\r\nb\0", 5)},   // a CR LF stays as it is
      {"\n\n", std::string_view("\r\n\r\n\0", 5)},
      {"a\rb", std::string_view("a\rb\0", 4)},       // a lone CR is kept
  };
  for (const Case& c : cases) {
    std::optional<std::vector<uint8_t>> p = to_packed_text(c.text);
    ASSERT_TRUE(p) << c.text;
    EXPECT_EQ(*p, bytes(c.packed)) << c.text;
  }
  EXPECT_FALSE(to_packed_text(std::string_view("a\0b", 3)));
}

TEST(PackedText, PackedIsWhatUnpacksToATextThatPacksTheSame) {
  struct Case { std::string_view data; bool packed; };
  const Case cases[] = {
      {std::string_view("\0", 1), true},
      {std::string_view("a\r\nb\0", 5), true},
      {std::string_view("\r\n\r\n\0", 5), true},
      {"", false},                                       // no closing zero
      {"a", false},
      {std::string_view("a\nb\0", 4), false},            // an LF without its CR
      {std::string_view("\nb\0", 3), false},
      {std::string_view("a\rb\0", 4), false},            // a lone CR
      {std::string_view("a\r\0", 3), false},             // a CR just before the zero
      {std::string_view("a\r\r\nb\0", 6), false},        // a CR before a CR LF
      {std::string_view("a\0b\0", 4), false},            // a zero inside
      {std::string_view("a\0\0", 3), false},             // two closing zeros
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data = bytes(c.data);
    EXPECT_EQ(is_packed_text(data), c.packed) << testing::PrintToString(c.data);
    // The round trip the unpacker relies on holds exactly when the record
    // counts as packed.
    std::optional<std::vector<uint8_t>> again = to_packed_text(plain_text(c.data));
    EXPECT_EQ(again && *again == data, c.packed) << testing::PrintToString(c.data);
  }
}

TEST(PackedText, PlainTextDropsCarriageReturnsAndClosingZeros) {
  EXPECT_EQ(plain_text(std::string_view("a\r\nb\r\n\0", 7)), "a\nb\n");
  EXPECT_EQ(plain_text(std::string_view("a\0\0", 3)), "a");
  EXPECT_EQ(plain_text(""), "");
}

}  // namespace
}  // namespace qz::source
