// The evaluator: the operator table by tag pairs, references and their
// resolution by pop_value, the sync functions and the calls that end early,
// the shared stack, the conversions of popped values, and the fatal stops.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/budgets.h"
#include "common/convert.h"
#include "espresso/espresso.h"
#include "espresso/variable_table.h"
#include "project/sync_table.h"
#include "project/tests/blob_builder.h"

namespace {

using ::testing::ExitedWithCode;
using namespace qz;
using namespace qz::test;

// These four builders make expected values for whole-value comparison: ExprValue equality covers
// all 64 bits, so the aux field must match as well as tag and payload. Here aux is 0, as for a
// literal or a computed result.
ExprValue I(uint32_t v) { return ExprValue::make(kTagInt, 0, v); }
// The payload is the float's bit pattern, so equality is by bits: F(0.0f) and F(-0.0f) differ.
ExprValue F(float f) { return ExprValue::make(kTagFloat, 0, float_bits(f)); }
// A reference carries its symbol index in aux and leaves the payload 0.
ExprValue S(uint16_t index) { return ExprValue::make(kTagSymbol, index, 0); }
ExprValue V(uint16_t index) { return ExprValue::make(kTagVariable, index, 0); }

// Prints raw fields for a failure message, so a float shows as its bits: 1.0f reads as payload
// 1065353216.
std::string describe(const ExprStack& stack) {
  std::string s = "[";
  for (ExprValue v : stack) {
    s += " tag " + std::to_string(v.tag()) + " aux " + std::to_string(v.aux()) + " payload " +
         std::to_string(v.payload());
  }
  return s + " ]";
}

// Symbols like the show's (7 "TIME", 11 "sceneSelector", 12 "sync"), plus a
// syncInt, two variables, a name that is no function and one broken name.
class Evaluate : public ::testing::Test {
 protected:
  // The positions in names are the operands in the hex of the cases: "03 00 0B" names index 11 and
  // "04 00 0F" index 15. Moving a name changes what those cases mean.
  Evaluate() {
    std::vector<std::string> names(20, "unused");
    names[7] = "TIME";
    names[9] = "sphereColorR";
    names[11] = "sceneSelector";
    names[12] = "sync";
    names[13] = "syncInt";
    // 0xC3 starts a two-byte UTF-8 sequence, but 0x28 cannot continue one, so naming symbol 14 is
    // fatal.
    names[14] = "\xC3\x28";
    names[15] = "count";
    // A symbol with no variable set under its name; popping a variable reference to it gives the
    // float 0.0.
    names[16] = "missing";
    model = deserialize(project_blob({
        symbols_section(names),
        // sceneSelector: 2.5 ramping to 4.5 over 1 s, then 4.5.
        timeline_section({1.0f}, {{0, 11, 2.5f, true}, {1, 11, 4.5f, false}}, {}),
    }));
    table = bake(model.timeline);
    // This variable is separate from the time member: a reference to "TIME" reads 1.25, while the
    // sync functions read the 0.5 that the context points to.
    variables.set_float("TIME", 1.25f);
    variables.set_int("count", 41);
    // The context points at the fixture's own members, so a test that assigns time or sets a
    // variable changes what the next run sees without rebuilding it.
    context = EvalContext{view_of(model.symbols), &variables, &time, &table};
  }

  // Does not clear the stack: the copy returned also holds whatever earlier runs left. The prescan
  // covers the bytes after an end code too, so a cut-off operand there stops the process before
  // anything is evaluated.
  ExprStack run(const char* code_hex) {
    Bytes code = hex(code_hex);
    prescan(code);
    evaluate(stack, context, code);
    return stack;
  }

  ExprValue pop() { return pop_value(stack, context.symbols, variables); }

  ProjectModel model;
  SyncTable table;
  VariableTable variables;
  // Halfway along the ramp of sceneSelector, so sync gives 2.5 + 0.5 * 2.0 = 3.5 and syncInt gives
  // 3.
  float time = 0.5f;
  EvalContext context;
  // Kept between runs of one test; gtest builds a new fixture for each test, so every test starts
  // with it empty.
  ExprStack stack;
};

struct EvalCase {
  const char* name;
  const char* code;
  std::vector<ExprValue> left;  // bottom first
};

// Each code is hex: a code byte, then its big-endian operand. In "shift of truncated float",
// C0200000 is -2.5, which truncates to -2 (0xFFFFFFFE); shifted left by 1 it is 0xFFFFFFFC, or
// 4294967292. Where a pair of tags has no result, both operands are still consumed, which is why
// such cases leave an empty stack.
const std::vector<EvalCase>& eval_cases() {
  static const std::vector<EvalCase> cases = {
      // Literals, references and what ends an expression.
      {"float literal", "02 3F 80 00 00 FF", {F(1.0f)}},
      {"integer literal", "01 00 00 04 00 FF", {I(1024)}},
      {"variable reference stays a reference", "04 00 07 FF", {V(7)}},
      {"symbol reference", "03 00 0B", {S(11)}},
      {"empty expression", "", {}},
      {"placeholder byte", "00", {}},
      {"bytes after the end code are ignored", "01 00 00 00 01 FF 01 00 00 00 02", {I(1)}},
      {"unknown byte is skipped alone", "AB 01 00 00 00 01", {I(1)}},
      // The operator table: B op A, A on top.
      {"int divide", "01 00 00 00 07 01 00 00 00 02 11 FF", {I(3)}},
      {"int remainder", "01 00 00 00 07 01 00 00 00 02 12 FF", {I(1)}},
      {"float plus int", "02 40 A0 00 00 01 00 00 00 02 13 FF", {F(7.0f)}},
      {"int plus float has no result", "01 00 00 00 02 02 40 A0 00 00 13 FF", {}},
      {"int divided by float", "01 00 00 00 05 02 40 00 00 00 11 FF", {F(2.5f)}},
      {"float divided by int has no result", "02 40 A0 00 00 01 00 00 00 02 11 FF", {}},
      {"float divided by float zero", "02 3F 80 00 00 02 00 00 00 00 11", {F(INFINITY)}},
      {"int add wraps", "01 FF FF FF FF 01 00 00 00 01 13 FF", {I(0)}},
      {"int subtract wraps", "01 00 00 00 01 01 00 00 00 02 14", {I(0xFFFFFFFF)}},
      {"float subtract has no result", "02 3F 80 00 00 02 3F 80 00 00 14", {}},
      {"int multiply keeps low bits", "01 00 01 00 00 01 00 01 00 03 10", {I(0x30000)}},
      {"float multiply", "02 40 00 00 00 02 40 40 00 00 10", {F(6.0f)}},
      {"mixed multiply has no result", "01 00 00 00 02 02 40 40 00 00 10", {}},
      {"float remainder has no result", "02 40 E0 00 00 01 00 00 00 02 12", {}},
      {"shift of truncated float", "02 C0 20 00 00 01 00 00 00 01 15 FF", {I(4294967292u)}},
      {"shift count is taken mod 32", "01 00 00 00 01 01 00 00 00 21 15", {I(2)}},
      {"shift right is logical", "01 80 00 00 00 01 00 00 00 1F 16", {I(1)}},
      {"shift by a float has no result", "01 00 00 00 01 02 3F 80 00 00 15", {}},
      {"and of truncated float", "02 40 D6 66 66 01 00 00 00 03 30", {I(2)}},
      {"and with a float on top has no result", "01 00 00 00 03 02 40 D6 66 66 30", {}},
      {"or with truncated float on top", "01 00 00 00 01 02 40 39 99 9A 32", {I(3)}},
      {"or of two floats has no result", "02 3F 80 00 00 02 3F 80 00 00 32", {}},
      {"NaN truncates to 0", "02 7F C0 00 00 01 00 00 00 05 32", {I(5)}},
      {"a symbol operand consumes both", "01 00 00 00 09 03 00 0B 01 00 00 00 01 13", {I(9)}},
      {"operators on an empty stack", "13 10 FD", {}},
      // References are resolved when an operator pops them.
      {"integer variable", "04 00 0F 01 00 00 00 01 13", {I(42)}},
      {"float variable", "04 00 07 02 3F 80 00 00 13", {F(2.25f)}},
      {"missing variable reads 0.0", "04 00 10 02 3F 80 00 00 13", {F(1.0f)}},
      // Calls.
      {"sync", "03 00 0B 03 00 0C FD FF", {F(3.5f)}},
      {"syncInt", "03 00 0B 03 00 0D FD FF", {I(3)}},
      {"not a function leaves the argument", "03 00 0B 03 00 09 FD FF", {S(11)}},
      {"a name that is not a symbol ends the call only",
       "03 00 0B 01 00 00 00 01 FD 01 00 00 00 05",
       {S(11), I(5)}},
      {"an argument that is not a symbol is consumed",
       "01 00 00 00 04 03 00 0C FD 01 00 00 00 06",
       {I(6)}},
      {"a variable named sync is no function name", "04 00 0C FD", {}},
      {"sync without an argument", "03 00 0C FD", {}},
      {"sync of a track without keys", "03 00 09 03 00 0C FD", {F(0.0f)}},
  };
  return cases;
}

TEST_F(Evaluate, OperatorAndCallTable) {
  for (const EvalCase& c : eval_cases()) {
    SCOPED_TRACE(c.name);
    // Without this, the leftovers of one case would sit below the results of the next and fail its
    // comparison.
    stack.clear();
    ExprStack left = run(c.code);
    EXPECT_EQ(left, ExprStack(c.left.begin(), c.left.end())) << describe(left);
  }
}

// The first result stays on the stack while time changes, so the pops come in reverse: 4.5 for
// time 2.0, past the last key, then 2.5 for time 0.
TEST_F(Evaluate, SyncReadsTheShowTimeWhenItRuns) {
  time = 0.0f;
  run("03 00 0B 03 00 0C FD");
  time = 2.0f;
  run("03 00 0B 03 00 0C FD");
  EXPECT_EQ(pop(), F(4.5f));
  EXPECT_EQ(pop(), F(2.5f));
}

// Expected values are built with make because a resolved variable keeps its symbol index in aux;
// I(41) has aux 0 and would not equal the popped value.
TEST_F(Evaluate, PopResolvesReferencesAndKeepsTheirIndex) {
  run("04 00 07 04 00 0F 04 00 10 03 00 0B");
  EXPECT_EQ(pop(), S(11)) << "other values come back unchanged";
  EXPECT_EQ(pop(), ExprValue::make(kTagFloat, 16, 0)) << "missing: 0.0, aux kept";
  EXPECT_EQ(pop(), ExprValue::make(kTagInt, 15, 41));
  EXPECT_EQ(pop(), ExprValue::make(kTagFloat, 7, float_bits(1.25f)));
  EXPECT_EQ(pop(), ExprValue{}) << "empty stack: tag 0";
  // Popping an empty stack can be repeated: it gives the nothing value and changes no state.
  EXPECT_EQ(pop().tag(), kTagNothing);
}

TEST_F(Evaluate, LeftoversStayForLaterPops) {
  run("01 00 00 00 01 01 00 00 00 02");
  EXPECT_EQ(pop(), I(2));
  // Evaluation neither clears the stack nor marks where it began, so a caller that pops after an
  // empty expression gets the 1 left by the first run.
  run("");
  EXPECT_EQ(pop(), I(1)) << "an empty expression pops what an earlier one left";
  EXPECT_EQ(pop(), ExprValue{});
}

struct ConversionCase {
  const char* name;
  ExprValue value;
  float as_float;
  uint32_t as_int;
};

// Integers convert through the low 32 bits: 5.0e9 - 4294967296 = 705032704, and -2.9 truncates to
// -2, which is 0xFFFFFFFE unsigned. 0xFFFFFFFF has no exact 32-bit float and rounds up to
// 4294967296.
TEST(ValueConversions, ParameterTable) {
  const ConversionCase cases[] = {
      {"int", I(3), 3.0f, 3},
      {"int read as unsigned", I(0xFFFFFFFF), 4294967296.0f, 0xFFFFFFFF},
      {"float truncates toward zero", F(2.9f), 2.9f, 2},
      {"negative float", F(-2.9f), -2.9f, 0xFFFFFFFE},
      {"float beyond 32 bits keeps the low bits", F(5.0e9f), 5.0e9f, 705032704},
      {"float beyond 64 bits", F(1.0e20f), 1.0e20f, 0},
      {"nothing", ExprValue{}, 0.0f, 0},
      {"symbol", S(4), 0.0f, 0},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(value_as_float(c.value), c.as_float);
    EXPECT_EQ(value_as_int(c.value), c.as_int);
  }
  // NaN is tested outside the table because it never compares equal to itself, so EXPECT_EQ would
  // fail on it.
  EXPECT_TRUE(std::isnan(value_as_float(F(std::nanf("")))));
  EXPECT_EQ(value_as_int(F(std::nanf(""))), 0u);
}

TEST_F(Evaluate, ContextWithoutTablesReadsZero) {
  EvalContext bare{view_of(model.symbols), nullptr, nullptr, nullptr};
  Bytes code = hex("03 00 0B 03 00 0C FD 04 00 07");
  // Called directly because run uses the fixture's full context. With null pointers, sync samples
  // a table without tracks at time 0. The variable reference stays as V(7), since nothing pops it.
  evaluate(stack, bare, code);
  EXPECT_EQ(stack, (ExprStack{F(0.0f), V(7)}));
}

using EvaluateDeathTest = Evaluate;

// Each statement runs in a child process, so its pushes never reach this stack. The patterns are
// anchored at both ends, so the message must be the whole of the error output.
TEST_F(EvaluateDeathTest, FatalStops) {
  EXPECT_EXIT(run("01 00 00 00 01 01 00 00 00 00 11 FF"), ExitedWithCode(1),
              "^attempt to divide by zero\n$");
  EXPECT_EXIT(run("01 00 00 00 01 01 00 00 00 00 12 FF"), ExitedWithCode(1),
              "^attempt to calculate the remainder with a divisor of zero\n$");
  // Naming the symbol is enough to stop: its text is checked when the reference is pushed, without
  // waiting for an operator or a call to use it.
  EXPECT_EXIT(run("03 00 0E"), ExitedWithCode(1), "^\\[broken utf8\\] symbol 14\n$");
  EXPECT_EXIT(run("04 00 0E"), ExitedWithCode(1), "^\\[broken utf8\\] symbol 14\n$");
  // Skips run, whose prescan would stop first, so that the evaluator's own reading meets the cut:
  // a float needs four operand bytes and two follow.
  EXPECT_EXIT(
      {
        Bytes cut = hex("02 3F 80");
        evaluate(stack, context, cut);
      },
      ExitedWithCode(1), "^out of data at 3 / 3\n$");
}

// Expressions that push without popping would grow the shared stack every
// frame; at the budget the next push stops the process instead.
TEST_F(EvaluateDeathTest, TheSharedStackIsBounded) {
  stack.assign(kMaxExprStackValues - 1, I(7));
  // The limit is tested before the push: 65,535 values are below it, so this one fits and fills
  // the stack to exactly 65,536.
  run("01 00 00 00 01");
  EXPECT_EQ(stack.size(), kMaxExprStackValues);
  // The overflow happens in the child process, so this stack still holds 65,536 values afterwards.
  EXPECT_EXIT(run("01 00 00 00 01"), ExitedWithCode(1), "^expression stack full: 65536 values\n$");
  stack.resize(kMaxExprStackValues - 2);
  run("01 00 00 00 01 01 00 00 00 02 10");  // the operator at the limit pops before it pushes
  // From 65,534, two literals fill the stack to 65,536; the multiply then takes two and returns
  // one, leaving 65,535.
  EXPECT_EQ(stack.size(), kMaxExprStackValues - 1);
}

}  // namespace
