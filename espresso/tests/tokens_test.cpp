// Tokens and the encoding walk: operand widths, the unknown code 256, and
// cut-off operands stopping the process wherever they occur.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "espresso/espresso.h"
#include "project/blob_reader.h"
#include "project/tests/blob_builder.h"

namespace {

using ::testing::ExitedWithCode;
using namespace qz;
using qz::test::Bytes;
using qz::test::hex;

struct TokenCase {
  const char* name;
  const char* code;
  std::vector<ExprToken> tokens;  // up to and including the class-5 end
};

bool same(const ExprToken& a, const ExprToken& b) {
  return a.code == b.code && a.klass == b.klass && a.operand16 == b.operand16 &&
         a.operand32 == b.operand32;
}

constexpr ExprToken kEnd{0, kClassEnd, 0, 0};
ExprToken op(uint16_t code) { return ExprToken{code, kClassOperator, 0, 0}; }

const TokenCase kTokenCases[] = {
    {"float literal", "02 3F 80 00 00 FF", {{0x02, kClassFloat, 0, 0x3F800000}, op(0xFF), kEnd}},
    {"integer literal", "01 00 00 04 00 FF", {{0x01, kClassInt, 0, 1024}, op(0xFF), kEnd}},
    {"variable reference", "04 00 07", {{0x04, kClassVariable, 7, 0}, kEnd}},
    {"symbols and call",
     "03 00 0B 03 00 0C FD",
     {{0x03, kClassSymbol, 11, 0}, {0x03, kClassSymbol, 12, 0}, op(0xFD), kEnd}},
    {"recognised no-ops",
     "00 31 33 34 FE",
     {op(0x00), op(0x31), op(0x33), op(0x34), op(0xFE), kEnd}},
    {"unknown bytes consume only themselves",
     "AB 01 00 00 00 09 0F",
     {op(kCodeUnknown), {0x01, kClassInt, 0, 9}, op(kCodeUnknown), kEnd}},
    {"no bytes", "", {kEnd}},
};

TEST(Tokens, DecodeTable) {
  for (const TokenCase& c : kTokenCases) {
    SCOPED_TRACE(c.name);
    Bytes code = hex(c.code);
    BlobReader reader(code);
    for (const ExprToken& expected : c.tokens) {
      ExprToken t = next_token(reader);
      EXPECT_TRUE(same(t, expected)) << "code " << t.code << " class " << t.klass;
    }
    EXPECT_TRUE(same(next_token(reader), kEnd)) << "the end repeats";
  }
}

// Every byte value against the twenty known codes, written out here rather
// than taken from the code table: a wrong entry shows as a wrong code or a
// wrong operand width, in the reader and in prescan alike.
TEST(Tokens, EveryByteValueHasItsCodeAndOperandWidth) {
  const std::vector<uint8_t> known = {0x00, 0x01, 0x02, 0x03, 0x04, 0x10, 0x11, 0x12, 0x13, 0x14,
                                      0x15, 0x16, 0x30, 0x31, 0x32, 0x33, 0x34, 0xFD, 0xFE, 0xFF};
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    bool is_known = std::find(known.begin(), known.end(), byte) != known.end();
    uint64_t width = byte == 0x01 || byte == 0x02 ? 4 : byte == 0x03 || byte == 0x04 ? 2 : 0;
    Bytes code = {uint8_t(byte), 0x12, 0x34, 0x56, 0x78};
    BlobReader reader(code);
    ExprToken t = next_token(reader);
    EXPECT_EQ(t.code, is_known ? byte : kCodeUnknown);
    EXPECT_EQ(reader.position(), 1 + width);
    EXPECT_EQ(t.operand32, width == 4 ? 0x12345678u : 0u);
    EXPECT_EQ(t.operand16, width == 2 ? 0x1234u : 0u);
    prescan(Bytes(code.begin(), code.begin() + long(1 + width)));  // whole: no stop
  }
}

TEST(TokensDeathTest, PrescanNeedsEachOperandWhole) {
  for (const char* cut : {"01 12 34 56", "02 12 34 56", "03 12", "04 12"}) {
    SCOPED_TRACE(cut);
    Bytes code = hex(cut);
    EXPECT_EXIT(prescan(code), ExitedWithCode(1), "^out of data at ");
  }
}

TEST(Tokens, PrescanAcceptsWholeOperands) {
  for (const char* code : {"", "00", "02 3F 80 00 00 FF", "FF 04 00 07", "AB CD"}) {
    Bytes bytes = hex(code);
    prescan(bytes);
  }
}

TEST(TokensDeathTest, CutOffOperandsStop) {
  Bytes cut_int = hex("01 00 00");
  Bytes after_end = hex("02 3F 80 00 00 FF 03 00");  // prescan walks past 0xFF
  Bytes cut_variable = hex("04 00");
  EXPECT_EXIT(prescan(cut_int), ExitedWithCode(1), "^out of data at 3 / 3\n$");
  EXPECT_EXIT(prescan(after_end), ExitedWithCode(1), "^out of data at 8 / 8\n$");
  EXPECT_EXIT(
      {
        BlobReader r(cut_variable);
        next_token(r);
      },
      ExitedWithCode(1), "^out of data at 2 / 2\n$");
}

}  // namespace
