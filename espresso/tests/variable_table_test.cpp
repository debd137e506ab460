// Named numbers: defaults, kinds that change, exact byte names, and the
// order that only grows.
#include "espresso/variable_table.h"

#include <gtest/gtest.h>

#include <string>

#include "common/convert.h"

namespace {

using qz::VariableTable;
using qz::VarKind;

TEST(VariableTable, MissingNameGivesTheDefaultAndCreatesNothing) {
  VariableTable t;
  EXPECT_EQ(t.get_float("nothing", 2.5f), 2.5f);
  EXPECT_EQ(t.find("nothing"), nullptr);
  EXPECT_TRUE(t.variables().empty());
}

TEST(VariableTable, IntegersReadAsUnsignedFloats) {
  VariableTable t;
  // The stored 4294967295 needs 32 significant bits and a float has 24, so the read rounds up to
  // 4294967296.
  t.set_int("n", uint32_t(-1));
  EXPECT_EQ(t.get_float("n", 0.0f), 4294967296.0f);
  t.set_int("n", 7);
  EXPECT_EQ(t.get_float("n", 0.0f), 7.0f);
}

TEST(VariableTable, SettingTheOtherKindChangesTheKindInPlace) {
  VariableTable t;
  t.set_float("a", 1.0f);
  t.set_int("b", 7);
  t.set_float("b", 1.5f);
  t.set_int("a", 3);
  // ASSERT rather than EXPECT, because the indexing below would read past the vector if an entry
  // were missing.
  ASSERT_EQ(t.variables().size(), 2u);
  EXPECT_EQ(t.variables()[0].name, "a");
  EXPECT_EQ(t.variables()[0].kind, VarKind::Int);
  EXPECT_EQ(t.variables()[0].value, 3u);
  EXPECT_EQ(t.variables()[1].name, "b");
  EXPECT_EQ(t.variables()[1].kind, VarKind::Float);
  // The raw field holds the float's bit pattern, 0x3FC00000 for 1.5, not a converted number.
  EXPECT_EQ(t.variables()[1].value, qz::float_bits(1.5f));
  t.set_float("c", 0.0f);
  EXPECT_EQ(t.variables()[2].name, "c") << "a new variable goes to the end";
}

TEST(VariableTable, NamesCompareByLengthAndEveryByte) {
  VariableTable t;
  t.set_float("TIME", 1.0f);
  t.set_float("TIMEx", 2.0f);
  // The explicit length 5 keeps the zero byte; without it the string would end there and overwrite
  // "TIME".
  t.set_float(std::string("TIME\0", 5), 3.0f);
  t.set_float("", 4.0f);
  EXPECT_EQ(t.variables().size(), 4u);
  EXPECT_EQ(t.get_float("TIME", 0.0f), 1.0f);
  EXPECT_EQ(t.get_float("TIMEx", 0.0f), 2.0f);
  EXPECT_EQ(t.get_float(std::string("TIME\0", 5), 0.0f), 3.0f);
  EXPECT_EQ(t.get_float("", 0.0f), 4.0f);
  // A prefix does not match: the lengths 3 and 4 differ, so the fallback comes back.
  EXPECT_EQ(t.get_float("TIM", 9.0f), 9.0f);
}

}  // namespace
