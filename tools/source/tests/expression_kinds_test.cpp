// The kinds pack infers agree with the evaluator: every operator on every
// pair of sample values gives the kind, and for constants the very bits,
// that the evaluator leaves on its stack (nothing where it leaves nothing).
#include <gtest/gtest.h>

#if QZ_HAVE_ESPRESSO
#include <cmath>
#include <limits>
#include <vector>

#include "common/convert.h"
#include "espresso/espresso.h"
#include "tools/source/expression_kinds.h"

namespace qz::source {
namespace {

KnownValue int_value(uint32_t v) { return {ValueKind::Int, v, 0}; }
KnownValue float_value(float f) { return {ValueKind::Float, float_bits(f), 0}; }

std::vector<uint8_t> literal(const KnownValue& v) {
  uint32_t bits = *v.bits;
  return {uint8_t(v.kind == ValueKind::Int ? kCodeInt : kCodeFloat), uint8_t(bits >> 24),
          uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits)};
}

TEST(ExpressionKinds, EveryOperatorOnEveryPairAsTheEvaluatorComputesIt) {
  const KnownValue samples[] = {
      int_value(0),           int_value(7),
      int_value(0xFFFFFFF0u), float_value(2.5f),
      float_value(-3.75f),    float_value(1e10f),
      float_value(0.0f),      float_value(std::numeric_limits<float>::quiet_NaN()),
  };
  const uint8_t operators[] = {kCodeMultiply,   kCodeDivide,   kCodeRemainder,
                               kCodeAdd,        kCodeSubtract, kCodeShiftLeft,
                               kCodeShiftRight, kCodeAnd,      kCodeOr};
  for (uint8_t code : operators)
    for (const KnownValue& b : samples)
      for (const KnownValue& a : samples) {
        bool int_by_zero = (code == kCodeDivide || code == kCodeRemainder) &&
                           b.kind == ValueKind::Int && a.kind == ValueKind::Int && *a.bits == 0;
        if (int_by_zero) continue;  // the evaluator stops; the walk says so instead
        SCOPED_TRACE(testing::Message()
                     << "operator " << int(code) << " on " << *b.bits << " (" << int(b.kind)
                     << "), " << *a.bits << " (" << int(a.kind) << ")");
        std::vector<uint8_t> bytes = literal(b);
        std::vector<uint8_t> right = literal(a);
        bytes.insert(bytes.end(), right.begin(), right.end());
        bytes.push_back(code);
        bytes.push_back(kCodeEnd);
        ExprStack stack;
        evaluate(stack, EvalContext{}, bytes);

        KnownValue known = apply_known(code, b, a);
        KnownValue kind_only =
            apply_known(code, {b.kind, std::nullopt, 0}, {a.kind, std::nullopt, 0});
        EXPECT_EQ(kind_only.kind, known.kind);
        EXPECT_FALSE(kind_only.constant());
        if (stack.empty()) {
          EXPECT_EQ(known.kind, ValueKind::Nothing);
          continue;
        }
        ASSERT_EQ(stack.size(), 1u);
        EXPECT_EQ(known.kind, stack[0].tag() == kTagInt ? ValueKind::Int : ValueKind::Float);
        EXPECT_EQ(known.bits, stack[0].payload());
      }
}

// The walk on whole expressions: sync functions, variables of both kinds,
// the first clash and a divisor that constants make 0.
TEST(ExpressionKinds, WholeExpressions) {
  const std::vector<std::string> symbols = {"fade", "sync", "syncInt", "count", "TIME"};
  VariableKind kinds = [](uint16_t s) { return s == 3 ? ValueKind::Int : ValueKind::Float; };
  // sync(fade) * 2: symbol 0, symbol 1, call, int 2, multiply.
  std::vector<uint8_t> sync_times_two = {kCodeSymbol,   0,        0, kCodeSymbol, 0, 1,
                                         kCodeCall,     kCodeInt, 0, 0,           0, 2,
                                         kCodeMultiply, kCodeEnd};
  ExpressionFacts f = expression_facts(sync_times_two, symbols, kinds);
  ASSERT_TRUE(f.clash.has_value());
  EXPECT_EQ(f.clash->code, kCodeMultiply);
  EXPECT_EQ(f.clash->left, ValueKind::Float);
  EXPECT_EQ(f.clash->right, ValueKind::Int);
  EXPECT_EQ(f.result.kind, ValueKind::Nothing);

  // count / (3 - 3): an int variable by a constant 0.
  std::vector<uint8_t> by_zero = {
      kCodeVariable, 0,           3,       kCodeInt, 0, 0, 0, 3, kCodeInt, 0, 0, 0, 3,
      kCodeSubtract, kCodeDivide, kCodeEnd};
  f = expression_facts(by_zero, symbols, kinds);
  EXPECT_EQ(f.zero_divisor, std::optional<uint8_t>(kCodeDivide));
  EXPECT_FALSE(f.clash.has_value());

  // TIME / (3 - 3): a float by an int has no result, and stops nothing.
  by_zero[2] = 4;
  f = expression_facts(by_zero, symbols, kinds);
  EXPECT_FALSE(f.zero_divisor.has_value());
  ASSERT_TRUE(f.clash.has_value());
  EXPECT_EQ(f.clash->left, ValueKind::Float);

  // syncInt(fade) << 2 is an int of no known value; 3 * 4 is the int 12.
  std::vector<uint8_t> shifted = {kCodeSymbol,    0,        0, kCodeSymbol, 0, 2,
                                  kCodeCall,      kCodeInt, 0, 0,           0, 2,
                                  kCodeShiftLeft, kCodeEnd};
  f = expression_facts(shifted, symbols, kinds);
  EXPECT_EQ(f.result.kind, ValueKind::Int);
  EXPECT_FALSE(f.result.constant());
  std::vector<uint8_t> product = {kCodeInt,      0,       0, 0, 3, kCodeInt, 0, 0, 0, 4,
                                  kCodeMultiply, kCodeEnd};
  f = expression_facts(product, symbols, kinds);
  EXPECT_EQ(f.result.kind, ValueKind::Int);
  EXPECT_EQ(f.result.bits, std::optional<uint32_t>(12));
}

}  // namespace
}  // namespace qz::source
#endif
