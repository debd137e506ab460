// Float-to-integer conversions never invoke undefined behaviour: every value a
// target cannot hold maps to 0.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/convert.h"

namespace {

// One input with the result each of the three conversions must give; low32 is the low half of i64,
// so -2 becomes 0xFFFFFFFE.
struct TruncCase {
  const char* name;
  float input;
  int64_t i64;
  uint32_t low32;
  int32_t i32;
};

constexpr float kInf = std::numeric_limits<float>::infinity();

// Rows sit on both sides of the edges: just below 2^31 floats lie 128 apart, so 2147483520 is
// followed directly by 2147483648, which i32 cannot hold, while -2147483648 still fits.
const TruncCase kCases[] = {
    {"positive fraction", 2.9f, 2, 2, 2},
    {"negative fraction toward zero", -2.9f, -2, 0xFFFFFFFEu, -2},
    {"minus a half is zero", -0.5f, 0, 0, 0},
    {"two to the 32 keeps zero low bits", 4294967296.0f, 4294967296, 0, 0},
    {"largest i32 float fits", 2147483520.0f, 2147483520, 2147483520u, 2147483520},
    {"two to the 31 is out of i32", 2147483648.0f, 2147483648, 0x80000000u, 0},
    {"minus two to the 31 fits i32", -2147483648.0f, -2147483648, 0x80000000u, INT32_MIN},
    {"two to the 63 is out of range", 9223372036854775808.0f, 0, 0, 0},
    {"minus two to the 63 fits", -9223372036854775808.0f, INT64_MIN, 0, 0},
    {"positive infinity", kInf, 0, 0, 0},
    {"negative infinity", -kInf, 0, 0, 0},
    {"not a number", std::nanf(""), 0, 0, 0},
};

TEST(Convert, TruncationTable) {
  for (const TruncCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(qz::trunc_to_i64(c.input), c.i64);
    EXPECT_EQ(qz::trunc_low32(c.input), c.low32);
    EXPECT_EQ(qz::trunc_to_i32(c.input), c.i32);
  }
}

// 5.0 is 1.25 * 2^2: exponent field 2 + 127 = 129 and fraction 0.25 give 0x40A00000.
TEST(Convert, BitsRoundTrip) {
  EXPECT_EQ(qz::float_bits(5.0f), 0x40A00000u);
  EXPECT_EQ(qz::bits_float(0x3F800000u), 1.0f);
}

}  // namespace
