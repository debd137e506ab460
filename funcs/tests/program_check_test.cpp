// The structure check: programs that would crash the compiled code are
// refused with the op and the fault; sound programs pass.
#include "engine/program_check.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/budgets.h"
#include "funcs/tests/op_bytes.h"

namespace qz::test {
namespace {

OpRecord op(OpKind kind, uint16_t index = 0) {
  OpRecord r;
  r.kind = uint8_t(kind);
  r.index = index;
  return r;
}
const OpRecord E = op(OpKind::Enter);
const OpRecord L = op(OpKind::Leave);
const OpRecord Q = op(OpKind::Quad);
OpRecord call_op(uint16_t label) { return op(OpKind::Call, label); }
OpRecord label_op(uint16_t label) { return op(OpKind::Label, label); }

struct Case {
  const char* name;
  std::vector<OpRecord> ops;
  const char* fault;  // "" for a sound program
};

TEST(ProgramCheck, RefusesEveryShapeThatWouldCrashAndPassesSoundOnes) {
  const Case cases[] = {
      {"no ops", {}, ""},
      {"entry block only", {E, Q, L}, ""},
      {"entry calls a later label", {E, call_op(4), L, label_op(4), E, Q, L}, ""},
      {"empty entry block runs on into the first body", {label_op(1), E, Q, L}, ""},
      {"a label defined twice: the later body is the one called",
       {E, call_op(1), L, label_op(1), E, call_op(1), L, label_op(1), E, L}, ""},
      {"a Label 65535 takes the entry block's place", {E, L, label_op(65535), E, call_op(2), L, label_op(2), E, L},
       ""},
      // C1: the final ret pops into the stack.
      {"entry frame never closed", {E, Q}, "op 1: the op program ends inside the frame opened at op 0"},
      {"a body ends inside its frame", {E, call_op(3), L, label_op(3), E, label_op(4), E, L},
       "op 5: Label inside the frame opened at op 4"},
      // C2
      {"two open frames", {E, E, L, L}, "op 1: Enter inside the frame opened at op 0"},
      {"a second frame in one body", {E, L, E, L}, "op 2: Enter after its body's frame was closed"},
      {"Leave without Enter", {L}, "op 0: Leave outside a frame"},
      {"Leave after the frame closed", {E, L, L}, "op 2: Leave outside a frame"},
      // C4: plain calls outside a frame are misaligned.
      {"Quad at top level", {Q}, "op 0: Quad outside a frame"},
      {"Markers compile to nothing and may stand anywhere",
       {op(OpKind::Marker), E, L, label_op(1), op(OpKind::Marker), E, L, op(OpKind::Marker)}, ""},
      {"a body of Markers alone has no frame", {E, L, label_op(1), op(OpKind::Marker)},
       "op 2: Label 1 opens no frame"},
      {"an op after Leave", {E, L, op(OpKind::SetFloat)}, "op 2: SetFloat outside a frame"},
      {"a Label without a frame", {E, call_op(2), L, label_op(2), label_op(3), E, L},
       "op 3: Label 2 opens no frame"},
      {"the last Label without a frame", {E, L, label_op(7)}, "op 2: Label 7 opens no frame"},
      // C3
      {"call of an undefined label", {E, call_op(9), L}, "op 1: Call of label 9, which no Label defines"},
      {"call of the entry routine's label", {E, call_op(65535), L},
       "op 1: Call of label 65535, the entry routine's own label"},
      {"self-call", {E, call_op(4), L, label_op(4), E, call_op(4), L},
       "op 5: Call of label 4 makes a cycle: 4 > 4"},
      {"two-label cycle", {E, call_op(4), L, label_op(4), E, Q, call_op(9), L, label_op(9), E, call_op(4), L},
       "op 10: Call of label 4 makes a cycle: 4 > 9 > 4"},
      {"a cycle that the entry never reaches", {E, L, label_op(1), E, call_op(2), L, label_op(2), E, call_op(1), L},
       "op 8: Call of label 1 makes a cycle: 1 > 2 > 1"},
      {"an empty entry block falls into a body that calls itself", {label_op(1), E, call_op(1), L},
       "op 2: Call of label 1 makes a cycle: 1 > 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(program_fault(c.ops), c.fault);
  }
}

// A chain of labels each calling the next: at the limit it builds, one more
// level is refused before any code would use that much stack. The entry
// block is the outermost level; one of Markers alone runs on into the first
// body, which then counts as the outermost level instead.
TEST(ProgramCheck, CallNestingIsBounded) {
  auto chain = [](uint32_t levels, bool entry_of_markers) {
    std::vector<OpRecord> ops = {E, call_op(0), L};
    if (entry_of_markers) ops = {op(OpKind::Marker)};
    const uint32_t bodies = entry_of_markers ? levels : levels - 1;
    for (uint32_t i = 0; i < bodies; ++i) {
      ops.insert(ops.end(), {label_op(uint16_t(i)), E});
      if (i + 1 < bodies) ops.push_back(call_op(uint16_t(i + 1)));
      ops.push_back(L);
    }
    return ops;
  };
  for (bool markers : {false, true}) {
    SCOPED_TRACE(markers ? "entry block of Markers" : "framed entry block");
    EXPECT_EQ(program_fault(chain(kMaxCallDepth, markers)), "");
    EXPECT_EQ(program_fault(chain(kMaxCallDepth + 1, markers)),
              std::string(markers ? "op 3" : "op 1") +
                  ": calls nest 1025 deep, more than the limit of 1024");
  }
}

// 600,000 Labels of one id, each with a frame: the check stays linear.
TEST(ProgramCheck, ManyLabelsAreCheckedInOnePass) {
  std::vector<OpRecord> ops = {E, call_op(5), L};
  for (int i = 0; i < 600000; ++i) ops.insert(ops.end(), {label_op(uint16_t(i % 7)), E, L});
  EXPECT_EQ(program_fault(ops), "");
}

TEST(ProgramCheckDeathTest, TheBuildStopsWithTheFault) {
  TestProject project;
  project.ops = cat({enter(), call(3), leave(), label(3), enter(), call(3), leave()});
  EXPECT_EXIT(build_opvm(project.blob()), ::testing::ExitedWithCode(1),
              "^op 5: Call of label 3 makes a cycle: 3 > 3\n$");
}

}  // namespace
}  // namespace qz::test
