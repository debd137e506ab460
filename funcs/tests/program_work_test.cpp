// The work bound: one run of a program is counted along its calls, each
// label's body once, and a program past the limit is refused with the op
// that takes it there.
#include "engine/program_work.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/budgets.h"
#include "engine/program_check.h"

namespace qz::test {
namespace {

OpRecord op(OpKind kind, uint16_t index = 0, uint32_t asset = 0) {
  OpRecord r;
  r.kind = uint8_t(kind);
  r.index = index;
  r.asset_a = asset;
  return r;
}
const OpRecord E = op(OpKind::Enter);
const OpRecord L = op(OpKind::Leave);
const OpRecord Q = op(OpKind::Quad);
const OpRecord M = op(OpKind::Marker);
OpRecord call_op(uint16_t label) { return op(OpKind::Call, label); }
OpRecord label_op(uint16_t label) { return op(OpKind::Label, label); }

const std::string kPast = " takes one run of a program past the limit of 4194304 op steps";

// Labels 0 to depth - 1 each call the next `fan` times; label `depth` is the
// leaf E, Q, L. The entry block calls label 0.
std::vector<OpRecord> fan_out(uint16_t depth, int fan) {
  std::vector<OpRecord> ops = {E, call_op(0), L};
  for (uint16_t i = 0; i < depth; ++i) {
    ops.insert(ops.end(), {label_op(i), E});
    for (int k = 0; k < fan; ++k) ops.push_back(call_op(uint16_t(i + 1)));
    ops.push_back(L);
  }
  ops.insert(ops.end(), {label_op(depth), E, Q, L});
  return ops;
}

TEST(ProgramWork, CountsEveryOpAlongTheCalls) {
  std::vector<Asset> assets = {Asset{0, {0}}, Asset{7, std::vector<uint8_t>(100, 1)},
                               Asset{7, std::vector<uint8_t>(5, 1)}};
  AssetIndex index(assets);
  struct Case {
    const char* name;
    std::vector<OpRecord> ops;
    uint64_t steps;
  } cases[] = {
      {"no ops", {}, 0},
      {"entry block only", {E, Q, L}, 3},
      {"markers and labels cost nothing", {M, E, M, Q, L}, 3},
      {"a call is a step, then the body", {E, call_op(4), L, label_op(4), E, Q, L}, 6},
      {"a body called twice counts twice",
       {E, call_op(4), call_op(4), L, label_op(4), E, Q, L},
       10},
      {"the later definition is the body called",
       {E, call_op(1), L, label_op(1), E, Q, Q, Q, L, label_op(1), E, L},
       5},
      {"an empty entry block runs on into the first body", {label_op(1), E, Q, L}, 3},
      {"a Label 65535 takes the entry block's place",
       {E, L, label_op(65535), E, call_op(2), L, label_op(2), E, Q, Q, L},
       7},
      {"an expression's bytes are steps: the first record of its id",
       {E, op(OpKind::SetFloat, 0, 7), L},
       103},
      {"an id no record has is the placeholder's one byte", {E, op(OpKind::SetFloat, 0, 9), L}, 4},
      {"labels never called cost nothing", {E, L, label_op(3), E, Q, L}, 2},
      {"a fan of two, three deep", fan_out(3, 2), 3 + (4 + 2 * (4 + 2 * (4 + 2 * 3)))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(program_fault(c.ops), "");
    EXPECT_EQ(program_steps(c.ops, index), c.steps);
    EXPECT_EQ(program_work_fault(c.ops, index), "");
  }
}

// A label calling the next twice, 60 deep, passed the structure check and
// asked for 2^60 calls. The count is memoised, so it takes no time; the op
// named is the call that takes the deepest body that is too much on its own
// past the limit.
TEST(ProgramWork, RefusesCallsThatFanOutAndNamesTheCall) {
  std::vector<Asset> assets = {Asset{0, {0}}};
  AssetIndex index(assets);
  for (uint16_t depth : {22, 60, 1000}) {
    SCOPED_TRACE(depth);
    std::vector<OpRecord> ops = fan_out(depth, 2);
    ASSERT_EQ(program_fault(ops), "");
    // Steps of label k's body, from the leaf up: 3, then 2 + 2 * (1 + below).
    std::vector<uint64_t> steps(depth + 1, 3);
    int deepest = -1;
    for (int k = depth - 1; k >= 0; --k) {
      steps[k] = steps[k + 1] > kMaxProgramSteps ? kMaxProgramSteps + 1 : 4 + 2 * steps[k + 1];
      if (steps[k] > kMaxProgramSteps && deepest < 0) deepest = k;
    }
    ASSERT_GE(deepest, 0);
    size_t second_call = 3 + size_t(deepest) * 5 + 3;  // label, Enter, call, call
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(program_work_fault(ops, index), "op " + std::to_string(second_call) +
                                                  ": Call of label " + std::to_string(deepest + 1) +
                                                  kPast);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(program_steps(ops, index), kMaxProgramSteps + 1);
  }
  // Just inside: one fewer level than the first refused depth passes.
  std::vector<OpRecord> inside = fan_out(19, 2);
  EXPECT_LE(program_steps(inside, index), kMaxProgramSteps);
  EXPECT_EQ(program_work_fault(inside, index), "");
}

TEST(ProgramWork, RefusesTheOpWhoseAssetsPassTheLimit) {
  std::vector<Asset> assets = {Asset{0, {0}}, Asset{5, std::vector<uint8_t>(kMaxProgramSteps, 1)},
                               Asset{6, std::vector<uint8_t>(kMaxProgramSteps / 2, 1)}};
  AssetIndex index(assets);
  EXPECT_EQ(program_work_fault(std::vector<OpRecord>{E, op(OpKind::SetFloat, 0, 5), L}, index),
            "op 1: SetFloat" + kPast);
  // Two uses of half of the limit: the second passes it, in the body called.
  std::vector<OpRecord> twice = {
      E, call_op(2), L, label_op(2), E, op(OpKind::UniformFloat, 0, 6), op(OpKind::SetInt, 0, 6),
      L};
  EXPECT_EQ(program_work_fault(twice, index), "op 6: SetInt" + kPast);
  // A shader or an image is not evaluated: its op is one step.
  std::vector<OpRecord> read_once = {E, op(OpKind::Texture, 0, 5), op(OpKind::Program, 0, 5), L};
  EXPECT_EQ(program_steps(read_once, index), 4u);
}

// Each op is charged the bytes of the assets its kind evaluates, as the
// op-kind list names them, and nothing for its other assets.
TEST(ProgramWork, EveryKindIsChargedTheExpressionsItsListRowNames) {
  std::vector<Asset> assets = {Asset{0, {0}}, Asset{5, std::vector<uint8_t>(10, 1)},
                               Asset{6, std::vector<uint8_t>(100, 1)}};
  AssetIndex index(assets);
  for (uint8_t kind = 0; kind < kOpKindCount; ++kind) {
    SCOPED_TRACE(op_kind_name(kind));
    OpRecord r = op(OpKind(kind), 0, 5);
    r.asset_b = 6;
    OpExprs exprs = op_exprs(kind);
    uint64_t want = 1 + (evaluates_a(exprs) ? 10 : 0) + (evaluates_b(exprs) ? 100 : 0);
    if (OpKind(kind) == OpKind::Label || OpKind(kind) == OpKind::Marker) want = 0;
    EXPECT_EQ(op_steps(r, index), want);
  }
  EXPECT_EQ(op_steps(op(OpKind::Framebuffer, 0, 5), index), 1u + 10 + 1);  // asset 0: one byte
}

}  // namespace
}  // namespace qz::test
