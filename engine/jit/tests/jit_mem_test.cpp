// The emitter's bytes, pinned from GNU as, and the counters that choose them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/jit/jit_mem.h"
#include "engine/jit/tests/jit_test_support.h"

namespace {

using qz::JitMem;
using qz::Reg;
using qz::testing::hex_of;
using qz::testing::listing;
using qz::testing::packed;
using ::testing::ExitedWithCode;

// A function address that is easy to spot in the bytes; nothing calls it.
const void* const kFn = reinterpret_cast<const void*>(uintptr_t{0x1122334455667788});

// One row of the encoding table: emit runs on a fresh JitMem, and hex is the whole expected
// output, so a stray extra byte fails as surely as a wrong one. An empty hex means that the
// operation must append nothing.
struct EncodingCase {
  const char* name;
  std::function<void(JitMem&)> emit;
  const char* hex;  // spaces only group instructions
};

// Each immediate load takes ten bytes: a 48 or 49 prefix, an opcode from b8 to bf that names the
// register, and eight little-endian bytes. r8 and r9 reuse the opcodes of rax and rcx and differ
// only by the 49 prefix, so b8 is rax after 48 and r8 after 49.
const EncodingCase kEncodings[] = {
    {"push_u64 is little-endian", [](JitMem& j) { j.push_u64(0x0102030405060708); },
     "0807060504030201"},
    {"load_imm rax", [](JitMem& j) { j.load_imm(Reg::rax, 7); }, "48b8 0700000000000000"},
    {"load_imm rdi", [](JitMem& j) { j.load_imm(Reg::rdi, 7); }, "48bf 0700000000000000"},
    {"load_imm rsi", [](JitMem& j) { j.load_imm(Reg::rsi, 7); }, "48be 0700000000000000"},
    {"load_imm rdx", [](JitMem& j) { j.load_imm(Reg::rdx, 7); }, "48ba 0700000000000000"},
    {"load_imm rcx", [](JitMem& j) { j.load_imm(Reg::rcx, 7); }, "48b9 0700000000000000"},
    {"load_imm r8", [](JitMem& j) { j.load_imm(Reg::r8, 7); }, "49b8 0700000000000000"},
    {"load_imm r9 keeps the top bit",
     [](JitMem& j) { j.load_imm(Reg::r9, 0x8000000000000000); }, "49b9 0000000000000080"},
    {"zero still takes eight bytes", [](JitMem& j) { j.load_arg(0); }, "48bf 0000000000000000"},
    {"plain call with four arguments",
     [](JitMem& j) {
       // Successive loads walk rdi, rsi, rdx, rcx (bf, be, ba, b9). call_fn loads the address into
       // rax only after them and emits no stack adjustment, unlike the aligned calls below.
       for (uint64_t a : {1, 2, 3, 4}) j.load_arg(a);
       j.call_fn(kFn);
     },
     "48bf 0100000000000000 48be 0200000000000000 48ba 0300000000000000 "
     "48b9 0400000000000000 48b8 8877665544332211 ffd0"},
    {"call_fn resets the argument registers to rdi",
     [](JitMem& j) {
       // Both loads must start with 48bf. If call_fn left the count at 1, the value 2 would go to
       // rsi and show up as 48be.
       j.load_arg(1);
       j.call_fn(kFn);
       j.load_arg(2);
     },
     "48bf 0100000000000000 48b8 8877665544332211 ffd0 48bf 0200000000000000"},
    {"call_fn2 at depth 0 adjusts by 8", [](JitMem& j) { j.call_fn2(kFn, 1, 2); },
     "48b8 8877665544332211 48bf 0100000000000000 48be 0200000000000000 "
     "4883ec08 ffd0 4883c408"},
    {"call_fn2 at depth 8 needs no adjustment",
     [](JitMem& j) {
       // Depth counts bytes pushed after the return address. With 8 pushed, the two together make
       // 16, so the sub and add around the call drop out; at depth 0 the return address alone
       // leaves 8 to make up.
       j.stack_depth = 8;
       j.call_fn2(kFn, 1, 2);
     },
     "48b8 8877665544332211 48bf 0100000000000000 48be 0200000000000000 ffd0"},
    {"call_fn2 at depth 4 adjusts by 12",
     [](JitMem& j) {
       j.stack_depth = 4;
       j.call_fn2(kFn, 1, 2);
     },
     "48b8 8877665544332211 48bf 0100000000000000 48be 0200000000000000 "
     "4883ec0c ffd0 4883c40c"},
    {"only the low four bits of the depth count",
     [](JitMem& j) {
       // 0xFFF8 ends in the same four bits as 8, so the result is that of depth 8. The sequence is
       // called directly here, without the load of rax that call_fn2 puts first.
       j.stack_depth = 0xFFF8;
       j.emit_aligned_call_sequence();
     },
     "ffd0"},
    {"call_fn5 fills rdi to r8",
     [](JitMem& j) {
       // Depth 8 keeps the adjustment out of the expected bytes, leaving the five loads. The fifth
       // is the first to need the 49 prefix.
       j.stack_depth = 8;
       j.call_fn5(kFn, 1, 2, 3, 4, 5);
     },
     "48b8 8877665544332211 48bf 0100000000000000 48be 0200000000000000 "
     "48ba 0300000000000000 48b9 0400000000000000 49b8 0500000000000000 ffd0"},
    {"call_aligned with six arguments reaches r9",
     [](JitMem& j) { j.call_aligned(kFn, {1, 2, 3, 4, 5, 6}); },
     "48b8 8877665544332211 48bf 0100000000000000 48be 0200000000000000 "
     "48ba 0300000000000000 48b9 0400000000000000 49b8 0500000000000000 "
     "49b9 0600000000000000 4883ec08 ffd0 4883c408"},
    {"call_aligned with no arguments", [](JitMem& j) { j.call_aligned(kFn, {}); },
     "48b8 8877665544332211 4883ec08 ffd0 4883c408"},
    {"ret", [](JitMem& j) { j.emit_ret(); }, "c3"},
    {"a frame opens with push rbp; mov rbp, rsp", [](JitMem& j) { j.emit_frame_open(); },
     "55 4889e5"},
    {"a frame closes with mov rsp, rbp; pop rbp; ret", [](JitMem& j) { j.emit_frame_close(); },
     "4889ec 5d c3"},
    {"call_label leaves a zero placeholder", [](JitMem& j) { j.call_label(3); },
     "48b8 0000000000000000 ffd0"},
    {"define_label emits nothing", [](JitMem& j) { j.define_label(3); }, ""},
};

// A new emitter for each row keeps the depth and argument count set by one case from changing the
// bytes of the next.
TEST(JitMemEncoding, EachOperationAppendsItsBytes) {
  for (const EncodingCase& c : kEncodings) {
    SCOPED_TRACE(c.name);
    JitMem jit;
    c.emit(jit);
    EXPECT_EQ(hex_of(jit.code()), packed(c.hex));
  }
}

// Other tests rely on this state: expected offsets count from length 0, and the aligned calls
// expect depth 0 unless a case sets it. The 128 hex digits stand for the first 64 bytes.
TEST(JitMemEncoding, ANewEmitterStartsEmpty) {
  JitMem jit;
  EXPECT_EQ(jit.code().size, qz::kCodeBlockSize);
  EXPECT_EQ(jit.code().len, 0u);
  EXPECT_EQ(jit.stack_depth, 0);
  EXPECT_EQ(jit.arg_count, 0);
  EXPECT_TRUE(jit.labels().reference_ids.empty());
  EXPECT_TRUE(jit.labels().definition_ids.empty());
  // The placeholders of call_label rely on these zeros.
  EXPECT_EQ(hex_of(jit.code(), 0, 64), std::string(128, '0'));
}

// Only the counters are preserved. The code that call_fn2 emits still loads rdi and rsi, so at run
// time it replaces the values of the two pending loads.
TEST(JitMemCounters, AlignedCallsLeaveAPendingPlainCallAlone) {
  JitMem jit;
  jit.load_arg(1);
  jit.load_arg(2);
  jit.stack_depth = 8;
  jit.call_fn2(kFn, 5, 6);
  jit.call_fn5(kFn, 1, 2, 3, 4, 5);
  jit.call_aligned(kFn, {1, 2, 3, 4, 5, 6});
  jit.call_label(1);
  jit.define_label(1);
  EXPECT_EQ(jit.arg_count, 2);
  EXPECT_EQ(jit.stack_depth, 8);
  // The pending count picks up where it was: the next load goes to rdx.
  const uint64_t before = jit.code().len;
  // Comparing from the saved length isolates this one load. With two arguments counted it takes
  // the third register, rdx (48ba); a count reset by one of the calls above would give 48bf.
  jit.load_arg(3);
  EXPECT_EQ(hex_of(jit.code(), before, jit.code().len), "48ba0300000000000000");
}

// A ret ends a subroutine, so the code emitted after it starts again with only a return address on
// the stack. The values include depths that are no multiple of 8 and the largest a uint16_t holds.
TEST(JitMemCounters, RetResetsTheDepthWhateverItWas) {
  for (uint16_t depth : {0, 8, 16, 4, 0xFFFF}) {
    JitMem jit;
    jit.stack_depth = depth;
    jit.emit_ret();
    EXPECT_EQ(jit.stack_depth, 0) << depth;
  }
}

// The close is not the inverse of one open: from 16 it goes to 0, not 8, because its bytes end in
// ret.
TEST(JitMemCounters, AFrameAddsOneSlotAndItsCloseReturnsToDepthZero) {
  JitMem jit;
  jit.emit_frame_open();
  EXPECT_EQ(jit.stack_depth, 8);
  jit.emit_frame_open();
  EXPECT_EQ(jit.stack_depth, 16);
  jit.emit_frame_close();
  EXPECT_EQ(jit.stack_depth, 0);
}

// The offsets add up as 4 bytes of frame and 12 of pushes, so mov rax starts at 16 and its address
// bytes at 18. The call ends at 28, the pops at 40 and the closing frame at 45.
TEST(JitMemEntry, IsTheFortyFiveByteBridgeWithLabelMinusOneAfterIt) {
  JitMem jit;
  jit.emit_entry();
  EXPECT_EQ(hex_of(jit.code()), packed("55 4889e5 "
                                       "55 4154 4155 4156 4157 56 57 53 "
                                       "48b8 0000000000000000 ffd0 "
                                       "5b 5f 5e 415f 415e 415d 415c 5d "
                                       "4889ec 5d c3"));
  EXPECT_EQ(jit.code().len, qz::kEntryRoutineSize);
  // The return address, the frame's rbp and eight more pushes make 80 bytes, a multiple of 16, at
  // the inner call. The program then starts with just its own return address on the stack, which
  // is what depth 0 means.
  EXPECT_EQ(jit.stack_depth, 0);
  EXPECT_EQ(jit.labels().definition(qz::kEntryLabel), 45u);
  ASSERT_EQ(jit.labels().reference_ids, std::vector<uint16_t>{qz::kEntryLabel});
  EXPECT_EQ(jit.labels().references[0], std::vector<uint64_t>{18});

  // Before link the address bytes are zero. Afterwards they hold the absolute address of offset
  // 45, where the program's first instruction goes.
  jit.link();
  EXPECT_EQ(listing(jit.code())[10], "mov rax, code+45");
}

// The 23 lines are 2 to open the frame, 8 pushes, 2 for the call, 8 pops and 3 to close. rsi and
// rdi must be among those saved because Windows callers expect them kept, while System V callees
// may change them.
TEST(JitMemEntry, RestoresEveryWindowsCalleeSavedRegisterInMirrorOrder) {
  JitMem jit;
  jit.emit_entry();
  const std::vector<std::string> lines = listing(jit.code());
  ASSERT_EQ(lines.size(), 23u);
  // Lines 2-9 push, 12-19 pop; the frame's own push rbp/pop rbp wrap them.
  std::vector<std::string> pushed, popped;
  for (int i = 2; i <= 9; ++i) pushed.push_back(lines[i].substr(5));
  // Walking the pops backwards turns the mirror order into the push order, so the two lists can be
  // compared directly.
  for (int i = 19; i >= 12; --i) popped.push_back(lines[i].substr(4));
  EXPECT_EQ(pushed, popped);
  std::vector<std::string> sorted = pushed;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"r12", "r13", "r14", "r15", "rbp", "rbx", "rdi",
                                              "rsi"}));
  EXPECT_EQ(lines[0], "push rbp");
  EXPECT_EQ(lines[20], "mov rsp, rbp");
  EXPECT_EQ(lines[21], "pop rbp");
  EXPECT_EQ(lines[22], "ret");
}

// The shape every op program has: subroutines opened and closed by hand,
// calls that point forward, all resolved by link.
TEST(JitMemListing, SubroutineProgramReadsAsAssembly) {
  JitMem jit;
  jit.emit_entry();
  // push_u8 knows nothing of the stack, so the depth is raised by hand. Without that, call_fn2
  // would see depth 0 and add a sub and an add to the listing.
  auto enter = [&] {
    for (uint8_t b : {0x55, 0x48, 0x89, 0xE5}) jit.push_u8(b);
    jit.stack_depth += 8;
  };
  auto leave = [&] {
    for (uint8_t b : {0x48, 0x89, 0xEC, 0x5D, 0xC3}) jit.push_u8(b);
    jit.stack_depth = 0;
  };
  enter();
  jit.call_label(0);
  jit.call_fn2(kFn, 1, 2);
  leave();
  jit.define_label(0);
  enter();
  leave();
  jit.emit_ret();
  jit.link();

  // Starting at 45 skips the entry routine. The address of kFn prints as a plain number because it
  // is not a canonical address and so cannot lie inside the block.
  const std::vector<std::string> lines = listing(jit.code(), 45, jit.code().len);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "push rbp", "mov rbp, rsp",
                       "mov rax, code+98", "call rax",
                       "mov rax, 0x1122334455667788", "mov rdi, 0x1", "mov rsi, 0x2", "call rax",
                       "mov rsp, rbp", "pop rbp", "ret",
                       // label 0 at 45 + 4 + 12 + 32 + 5 = 98
                       "push rbp", "mov rbp, rsp", "mov rsp, rbp", "pop rbp", "ret",
                       "ret"}));
}

// load_arg has four registers, rdi to rcx; r8 and r9 are reached only through the aligned calls.
TEST(JitMemDeathTest, AFifthArgumentStopsBeforeWritingAnything) {
  // With the block exactly full, a write before the check would report the
  // full block instead.
  EXPECT_EXIT(
      {
        JitMem jit;
        for (uint64_t a : {1, 2, 3, 4}) jit.load_arg(a);
        while (jit.code().len < jit.code().size) jit.push_u8(0x90);
        jit.load_arg(5);
      },
      ExitedWithCode(1), "^STACK used\n$");
}

TEST(JitMemDeathTest, CodeThatOutgrowsTheBlockStopsAtItsEdge) {
  struct OverflowCase {
    const char* name;
    uint64_t free_bytes;  // left before the operation
    std::function<void(JitMem&)> emit;
  };
  // Each free count is too small for its operation. A load takes 10 bytes, so 9 cut it short;
  // call_label takes 12, so 11 hold the load but not the two-byte call; the entry routine takes
  // 45, so 44 miss by one.
  const OverflowCase cases[] = {
      {"one byte too many", 0, [](JitMem& j) { j.push_u8(0xC3); }},
      {"an immediate cut short", 9, [](JitMem& j) { j.load_arg(1); }},
      {"a placeholder past the end", 9, [](JitMem& j) { j.call_label(1); }},
      {"the call after a placeholder", 11, [](JitMem& j) { j.call_label(1); }},
      {"an aligned call sequence", 20, [](JitMem& j) { j.call_fn2(kFn, 1, 2); }},
      {"the entry routine", 44, [](JitMem& j) { j.emit_entry(); }},
  };
  for (const OverflowCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The death test runs its statement in a child process, so every case fills and overruns its
    // own block while the loop goes on.
    EXPECT_EXIT(
        {
          JitMem jit;
          while (jit.code().room() > c.free_bytes) jit.push_u8(0x90);
          c.emit(jit);
        },
        ExitedWithCode(1), "^code block full: 16384 bytes\n$");
  }
}

TEST(JitMemEncoding, AProgramMayFillTheBlockExactly) {
  JitMem jit;
  while (jit.code().room() > 13) jit.push_u8(0x90);
  // 12 bytes for the call and 1 for the ret use up the 13 left, so the last byte of the block is
  // usable and the limit is not off by one.
  jit.call_label(1);
  jit.emit_ret();
  EXPECT_EQ(jit.code().len, jit.code().size);
}

// Six is the number of System V integer argument registers, rdi to r9; a seventh would have to go
// on the stack.
TEST(JitMemDeathTest, AnAlignedCallTakesAtMostSixArguments) {
  EXPECT_EXIT(
      {
        JitMem jit;
        jit.call_aligned(kFn, {1, 2, 3, 4, 5, 6, 7});
      },
      ExitedWithCode(1), "^aligned call with 7 arguments, at most 6\n$");
}

}  // namespace
