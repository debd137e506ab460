// Emitted programs run for real. The callees are System V functions, as the
// run-time functions of the system are on every platform (on Linux that is
// the native convention); they record their arguments and whether the call
// kept the stack 16-byte aligned.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/jit/jit_mem.h"
#include "engine/jit/tests/sentinel_call.h"

namespace {

using qz::JitMem;

struct Seen {
  int callee;         // which probe ran
  uint64_t args[6];   // as the probe received them
  int arg_count;      // 0 to 6
  bool aligned;       // rsp was 0 mod 16 at the call instruction
};

// The probes only store into plain arrays: a System V function on Windows
// must need no unwind handlers, so nothing in them may allocate or throw.
constexpr int kMaxSeen = 16;
Seen g_seen[kMaxSeen];
int g_seen_count = 0;

// What generated code calls: a System V function, never inlined away.
#define QZ_TEST_CALLEE __attribute__((sysv_abi, noinline))

// With its frame pointer pushed, a callee entered by a correctly aligned
// call has rbp at 0 mod 16.
QZ_TEST_CALLEE bool frame_aligned(const void* frame) {
  return reinterpret_cast<uintptr_t>(frame) % 16 == 0;
}

QZ_TEST_CALLEE void record(int callee, const void* frame, int count, uint64_t a = 0,
                           uint64_t b = 0, uint64_t c = 0, uint64_t d = 0, uint64_t e = 0,
                           uint64_t f = 0) {
  if (g_seen_count == kMaxSeen) return;
  g_seen[g_seen_count++] = {callee, {a, b, c, d, e, f}, count, frame_aligned(frame)};
}

QZ_TEST_CALLEE void probe0() { record(0, __builtin_frame_address(0), 0); }

QZ_TEST_CALLEE void probe2(uint64_t a, uint64_t b) {
  record(2, __builtin_frame_address(0), 2, a, b);
}

QZ_TEST_CALLEE void probe4(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
  record(4, __builtin_frame_address(0), 4, a, b, c, d);
}

QZ_TEST_CALLEE void probe5(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e) {
  record(5, __builtin_frame_address(0), 5, a, b, c, d, e);
}

QZ_TEST_CALLEE void probe6(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e,
                           uint64_t f) {
  record(6, __builtin_frame_address(0), 6, a, b, c, d, e, f);
}

// Touches nothing that needs an aligned stack, so a misaligned call into it
// is harmless and its finding can be checked.
const void* g_leaf_frame = nullptr;
QZ_TEST_CALLEE void leaf_probe() { g_leaf_frame = __builtin_frame_address(0); }

// The arguments probe number `i` saw, for comparing in the test body.
std::vector<uint64_t> args_of(int i) {
  return std::vector<uint64_t>(g_seen[i].args, g_seen[i].args + g_seen[i].arg_count);
}

const void* fn(auto* function) { return reinterpret_cast<const void*>(function); }

// The frame the op programs open and close around each subroutine.
void open_frame(JitMem& jit) {
  for (uint8_t b : {0x55, 0x48, 0x89, 0xE5}) jit.push_u8(b);  // push rbp; mov rbp, rsp
  jit.stack_depth += 8;
}
void close_frame(JitMem& jit) {
  for (uint8_t b : {0x48, 0x89, 0xEC, 0x5D, 0xC3}) jit.push_u8(b);  // mov rsp, rbp; pop rbp; ret
  jit.stack_depth = 0;
}

// Ends the program the way the engine does, then runs it once.
void finish_and_run(JitMem& jit) {
  jit.emit_ret();
  jit.link();
  jit.code().make_executable();
  jit.code().run();
}

class JitRun : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen_count = 0;
    jit.emit_entry();
  }
  JitMem jit;
};

TEST_F(JitRun, AnEmptyProgramReturns) {
  finish_and_run(jit);
  EXPECT_EQ(g_seen_count, 0);
}

TEST_F(JitRun, AlignedCallsAtDepthZeroPassEveryArgument) {
  jit.call_fn2(fn(probe2), 11, 22);
  jit.call_fn5(fn(probe5), 1, 2, 3, 4, 0xFFFFFFFFFFFFFFFF);
  jit.call_aligned(fn(probe6), {6, 5, 4, 3, 2, 0x8000000000000001});
  jit.call_aligned(fn(probe0), {});
  finish_and_run(jit);

  ASSERT_EQ(g_seen_count, 4);
  EXPECT_EQ(args_of(0), (std::vector<uint64_t>{11, 22}));
  EXPECT_EQ(args_of(1), (std::vector<uint64_t>{1, 2, 3, 4, 0xFFFFFFFFFFFFFFFF}));
  EXPECT_EQ(args_of(2), (std::vector<uint64_t>{6, 5, 4, 3, 2, 0x8000000000000001}));
  EXPECT_EQ(g_seen[3].callee, 0);
  for (int i = 0; i < g_seen_count; ++i) EXPECT_TRUE(g_seen[i].aligned) << "probe" << g_seen[i].callee;
}

TEST_F(JitRun, PlainAndAlignedCallsInsideAFrame) {
  open_frame(jit);
  for (uint64_t a : {10, 20, 30, 40}) jit.load_arg(a);
  jit.call_fn(fn(probe4));
  jit.call_fn2(fn(probe2), 7, 8);  // depth 8: no adjustment emitted
  jit.load_arg(99);
  jit.load_arg(98);
  jit.call_fn(fn(probe2));
  close_frame(jit);
  finish_and_run(jit);

  ASSERT_EQ(g_seen_count, 3);
  EXPECT_EQ(args_of(0), (std::vector<uint64_t>{10, 20, 30, 40}));
  EXPECT_EQ(args_of(1), (std::vector<uint64_t>{7, 8}));
  EXPECT_EQ(args_of(2), (std::vector<uint64_t>{99, 98}));
  for (int i = 0; i < g_seen_count; ++i) EXPECT_TRUE(g_seen[i].aligned) << "probe" << g_seen[i].callee;
}

TEST_F(JitRun, AlignedCallsAtOddDepths) {
  // A subroutine that pushes beyond its frame: depths 16, then 24.
  open_frame(jit);
  jit.call_label(1);
  close_frame(jit);
  jit.define_label(1);
  open_frame(jit);
  jit.push_u8(0x55);  // push rbp: depth 16
  jit.stack_depth += 8;
  jit.call_fn2(fn(probe2), 16, 0);
  jit.push_u8(0x55);  // depth 24
  jit.stack_depth += 8;
  jit.call_fn2(fn(probe2), 24, 0);
  close_frame(jit);
  finish_and_run(jit);

  ASSERT_EQ(g_seen_count, 2);
  for (int i = 0; i < g_seen_count; ++i) EXPECT_TRUE(g_seen[i].aligned) << "depth " << g_seen[i].args[0];
}

TEST_F(JitRun, SubroutinesCalledThroughForwardAndRepeatedLabels) {
  // The entry subroutine calls label 1 twice and label 2 once; both are
  // defined after it, 2 before 1.
  open_frame(jit);
  jit.call_label(1);
  jit.call_label(2);
  jit.call_label(1);
  close_frame(jit);
  jit.define_label(2);
  open_frame(jit);
  jit.call_fn2(fn(probe2), 2, 0);
  close_frame(jit);
  jit.define_label(1);
  open_frame(jit);
  jit.load_arg(1);
  jit.load_arg(0);
  jit.call_fn(fn(probe2));
  close_frame(jit);
  finish_and_run(jit);

  ASSERT_EQ(g_seen_count, 3);
  EXPECT_EQ(g_seen[0].args[0], 1u);
  EXPECT_EQ(g_seen[1].args[0], 2u);
  EXPECT_EQ(g_seen[2].args[0], 1u);
  for (int i = 0; i < g_seen_count; ++i) EXPECT_TRUE(g_seen[i].aligned);
}

TEST_F(JitRun, APlainCallAtDepthZeroIsMisaligned) {
  // What the aligned sequence exists for; it also shows that the probes can
  // tell the two cases apart.
  jit.call_fn(fn(leaf_probe));
  jit.call_aligned(fn(probe0), {});
  finish_and_run(jit);
  EXPECT_FALSE(frame_aligned(g_leaf_frame));
  ASSERT_EQ(g_seen_count, 1);
  EXPECT_TRUE(g_seen[0].aligned);
}

TEST_F(JitRun, AFrameProgramRunsOnEveryTick) {
  jit.call_aligned(fn(probe0), {});
  jit.emit_ret();
  jit.link();
  for (int tick = 0; tick < 3; ++tick) {
    jit.code().make_executable();
    jit.code().run();
  }
  EXPECT_EQ(g_seen_count, 3);
}


TEST_F(JitRun, TheEntryRoutineKeepsTheCallersRegisters) {
  // The program overwrites every register the entry routine saves, then
  // calls a C++ function, which may change rsi and rdi again.
  const uint8_t kClobbered[][2] = {
      {0x48, 0xBB}, {0x48, 0xBD}, {0x49, 0xBC}, {0x49, 0xBD},  // rbx, rbp, r12, r13
      {0x49, 0xBE}, {0x49, 0xBF}, {0x48, 0xBE}, {0x48, 0xBF},  // r14, r15, rsi, rdi
  };
  for (const auto& mov : kClobbered) {
    jit.push_u8(mov[0]);
    jit.push_u8(mov[1]);
    jit.push_u64(0xDEADBEEFDEADBEEF);
  }
  jit.call_aligned(fn(probe0), {});
  jit.emit_ret();
  jit.link();
  jit.code().make_executable();

  uint64_t after[qz::testing::kSentinelCount] = {};
  qz::testing::call_with_sentinels(jit.code().base, after);
  for (int i = 0; i < qz::testing::kSentinelCount; ++i) {
    EXPECT_EQ(after[i], qz::testing::kSentinels[i]) << qz::testing::kSentinelRegisters[i];
  }
  EXPECT_EQ(g_seen_count, 1);
}

}  // namespace
