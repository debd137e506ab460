// The message builder against printf: the messages that moved off printf
// must keep every character.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/message_text.h"

namespace {

std::string printed(const char* format, unsigned long long value) {
  // Room to spare: the longest result is the 20 decimal digits of UINT64_MAX.
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

TEST(MessageText, NumbersAreWhatPrintfWrites) {
  const unsigned long long values[] = {0, 1, 9, 10, 15, 16, 255, 4096, 0x80004002, 0xffffffff,
                                       1234567890123ull, UINT64_MAX};
  for (unsigned long long v : values) {
    SCOPED_TRACE(v);
    EXPECT_EQ(qz::MessageText().add(uint64_t(v)).view(), printed("%llu", v));
    EXPECT_EQ(qz::MessageText().add_hex(v).view(), printed("%llx", v));
    // A width of 8 pads 255 to 000000ff but never shortens, so UINT64_MAX keeps its 16 digits.
    EXPECT_EQ(qz::MessageText().add_hex(v, 8).view(), printed("%08llx", v));
  }
}

TEST(MessageText, PiecesFollowEachOtherAndTheTextEndsInZero) {
  qz::MessageText text;
  text.add("failed (HRESULT 0x").add_hex(0x88890008u, 8).add(") at ").add(uint64_t{42});
  EXPECT_EQ(text.view(), "failed (HRESULT 0x88890008) at 42");
  // The zero is written at the current length and not counted, so both forms read the same.
  EXPECT_EQ(std::string(text.c_str()), "failed (HRESULT 0x88890008) at 42");
  EXPECT_EQ(qz::MessageText().view(), "");
}

TEST(MessageText, WhatDoesNotFitIsCutOff) {
  qz::MessageText text;
  // Two characters stay free: 12345 is cut to 12, and the tail adds nothing.
  std::string long_piece(qz::MessageText::kCapacity - 2, 'a');
  text.add(long_piece).add(uint64_t{12345}).add("tail");
  EXPECT_EQ(text.view(), long_piece + "12");
  // A full text still ends in zero, because the buffer has one byte more than kCapacity.
  EXPECT_EQ(std::string(text.c_str()).size(), qz::MessageText::kCapacity);
  // Padding and digits both meet a full buffer, and the length stays at 511.
  text.add_hex(0xabc, 8);
  EXPECT_EQ(text.view().size(), qz::MessageText::kCapacity);
}

// A name with a line break once made a message of two lines; one with an
// escape byte could move the terminal's cursor. Those are quoted, the rest
// (spaces, quotes, UTF-8) shown as they are.
TEST(MessageName, NamesWithControlBytesAreQuotedOthersShownAsTheyAre) {
  struct Case {
    std::string name, shown;
  };
  const Case cases[] = {
      {"shaders/quad.vert", "shaders/quad.vert"},
      {"my song \"final\" \\ v2.wav", "my song \"final\" \\ v2.wav"},
      {"caf\xc3\xa9.qzp", "caf\xc3\xa9.qzp"},
      {"", ""},
      {"a\nb.qzp", "\"a\\nb.qzp\""},
      {"tab\there\r", "\"tab\\there\\r\""},
      {"\x1b[2Jx", "\"\\x1b[2Jx\""},
      {std::string("nul\0z", 5), "\"nul\\x00z\""},
      {"del\x7f \"q\" \\", "\"del\\x7f \\\"q\\\" \\\\\""},
  };
  for (const Case& c : cases) EXPECT_EQ(qz::message_name(c.name), c.shown) << c.shown;
}

}  // namespace
