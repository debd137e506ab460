// The code bytes of expression byte code, each declared once with the operand
// that follows it and the class of its token. The token reader, prescan, the
// evaluator and the tools' infix compiler all read this table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace qz {

enum ExprClass : uint16_t {
  kClassInt = 0,
  kClassFloat = 1,
  kClassSymbol = 2,
  kClassVariable = 3,
  kClassOperator = 4,
  kClassEnd = 5,
};

// The code of a token whose byte is not in the table.
constexpr uint16_t kCodeUnknown = 256;

enum ExprCode : uint8_t {
  kCodeNoEffect00 = 0x00,
  kCodeInt = 0x01,
  kCodeFloat = 0x02,
  kCodeSymbol = 0x03,
  kCodeVariable = 0x04,
  kCodeMultiply = 0x10,
  kCodeDivide = 0x11,
  kCodeRemainder = 0x12,
  kCodeAdd = 0x13,
  kCodeSubtract = 0x14,
  kCodeShiftLeft = 0x15,
  kCodeShiftRight = 0x16,
  kCodeAnd = 0x30,
  kCodeNoEffect31 = 0x31,
  kCodeOr = 0x32,
  kCodeNoEffect33 = 0x33,
  kCodeNoEffect34 = 0x34,
  kCodeCall = 0xFD,
  kCodeNoEffectFE = 0xFE,
  kCodeEnd = 0xFF,
};

struct ExprCodeInfo {
  ExprCode code;
  uint8_t operand_bytes;  // 0, 2 (a u16) or 4 (a u32), big-endian after the code
  ExprClass klass;
  const char* name;
};

// Every known code; any other byte is the no-op kCodeUnknown and consumes
// only itself.
inline constexpr ExprCodeInfo kExprCodes[] = {
    {kCodeNoEffect00, 0, kClassOperator, "no effect"},
    {kCodeInt, 4, kClassInt, "integer"},
    {kCodeFloat, 4, kClassFloat, "float"},
    {kCodeSymbol, 2, kClassSymbol, "symbol"},
    {kCodeVariable, 2, kClassVariable, "variable"},
    {kCodeMultiply, 0, kClassOperator, "multiply"},
    {kCodeDivide, 0, kClassOperator, "divide"},
    {kCodeRemainder, 0, kClassOperator, "remainder"},
    {kCodeAdd, 0, kClassOperator, "add"},
    {kCodeSubtract, 0, kClassOperator, "subtract"},
    {kCodeShiftLeft, 0, kClassOperator, "shift left"},
    {kCodeShiftRight, 0, kClassOperator, "shift right"},
    {kCodeAnd, 0, kClassOperator, "bitwise and"},
    {kCodeNoEffect31, 0, kClassOperator, "no effect"},
    {kCodeOr, 0, kClassOperator, "bitwise or"},
    {kCodeNoEffect33, 0, kClassOperator, "no effect"},
    {kCodeNoEffect34, 0, kClassOperator, "no effect"},
    {kCodeCall, 0, kClassOperator, "call"},
    {kCodeNoEffectFE, 0, kClassOperator, "no effect"},
    {kCodeEnd, 0, kClassOperator, "end"},
};
static_assert(std::size(kExprCodes) == 20);

namespace expr_codes_detail {

constexpr uint8_t kNotACode = 0xFF;
static_assert(std::size(kExprCodes) < kNotACode);

// The position of each byte's entry in kExprCodes, or kNotACode: one load
// per token instead of a search.
inline constexpr std::array<uint8_t, 256> kEntryOfByte = [] {
  std::array<uint8_t, 256> entry{};
  entry.fill(kNotACode);
  for (size_t i = 0; i < std::size(kExprCodes); ++i) entry[kExprCodes[i].code] = uint8_t(i);
  return entry;
}();

}  // namespace expr_codes_detail

// The table's entry for a code byte, or null for a byte outside it.
constexpr const ExprCodeInfo* find_expr_code(uint8_t byte) {
  uint8_t entry = expr_codes_detail::kEntryOfByte[byte];
  return entry == expr_codes_detail::kNotACode ? nullptr : &kExprCodes[entry];
}

}  // namespace qz
