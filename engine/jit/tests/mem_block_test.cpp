// MemBlock on any platform: zero-filled pages, bounded writes, and the one
// way from writable to executable.
#include <gtest/gtest.h>

#include "engine/jit/jit_mem.h"
#include "engine/jit/mem_block.h"

namespace {

using qz::MemBlock;
using ::testing::ExitedWithCode;

TEST(MemBlock, SizeZeroHasNoPages) {
  MemBlock block = MemBlock::create(0);
  EXPECT_EQ(block.base, nullptr);
  EXPECT_EQ(block.size, 0u);
  EXPECT_EQ(block.len, 0u);
  EXPECT_EQ(block.room(), 0u);
}

// The fresh block is read before the first push, as a stray non-zero byte could not be told from
// written data afterwards.
TEST(MemBlock, FreshPagesAreZeroAndWritesAdvanceLen) {
  MemBlock block = MemBlock::create(8192);
  ASSERT_NE(block.base, nullptr);
  for (uint64_t i = 0; i < block.size; ++i) ASSERT_EQ(block.base[i], 0) << i;
  block.push_u8(0xAB);
  block.push_u8(0xCD);
  EXPECT_EQ(block.len, 2u);
  EXPECT_EQ(block.room(), 8190u);
  EXPECT_EQ(block.base[0], 0xAB);
  EXPECT_EQ(block.base[1], 0xCD);
}

// Relocation writes over placeholders: little-endian, len untouched, and
// nothing at or past the block's end, even for a huge offset.
TEST(MemBlock, PatchWritesOnlyInsideTheBlock) {
  MemBlock block = MemBlock::create(4096);
  block.patch_u64(10, 0x0807060504030201);
  // The value's lowest byte is 0x01, so byte 10 + i equals i + 1 only if the low byte is stored
  // first.
  for (uint64_t i = 0; i < 8; ++i) EXPECT_EQ(block.base[10 + i], i + 1) << i;
  EXPECT_EQ(block.len, 0u);
  // Bytes 4093 to 4095 are inside the block; the other five of the eight fall past its end and
  // must be dropped.
  block.patch_u64(4093, 0xFFFFFFFFFFFFFFFF);
  EXPECT_EQ(block.base[4093], 0xFF);
  EXPECT_EQ(block.base[4095], 0xFF);
  // Added in 64 bits, this offset plus 3 wraps to 0 and plus 7 to 4, so a bounds check on the
  // wrapped sum would let bytes land at base[0] to base[4].
  block.patch_u64(UINT64_MAX - 2, 0x1111111111111111);
  EXPECT_EQ(block.base[0], 0);
  EXPECT_EQ(block.base[4], 0);
}

TEST(MemBlock, MakeExecutableMayRepeat) {
  qz::JitMem jit;
  jit.emit_entry();
  jit.emit_ret();
  jit.link();
  jit.code().make_executable();
  jit.code().make_executable();
  EXPECT_TRUE(jit.code().executable);
  // Pins the exact size of the entry code plus the closing ret, so a change to either must change
  // this number.
  EXPECT_EQ(jit.code().len, 46u);
}

TEST(MemBlockDeathTest, WritesStayInsideTheBlock) {
  // The loop pushes 4097 times: 4096 fill the block and the last finds no room. The statement runs
  // in a child process, so its exit does not end the test run.
  EXPECT_EXIT(
      {
        MemBlock block = MemBlock::create(4096);
        for (int i = 0; i <= 4096; ++i) block.push_u8(1);
      },
      ExitedWithCode(1), "^memory block full: 4096 bytes\n$");
  EXPECT_EXIT(MemBlock::create(0).push_u8(1), ExitedWithCode(1),
              "^memory block full: 0 bytes\n$");
}

TEST(MemBlockDeathTest, PagesTheSystemCannotGiveStopWithTheirSize) {
  EXPECT_EXIT(MemBlock::create(uint64_t{1} << 62), ExitedWithCode(1),
              "^memory allocation of 4611686018427387904 bytes failed\n$");
}

TEST(MemBlockDeathTest, ExecutableIsFinal) {
  // One byte of 4096 is used, so the second push is refused for the block's state and not for lack
  // of room.
  EXPECT_EXIT(
      {
        MemBlock block = MemBlock::create(4096);
        block.push_u8(0xC3);
        block.make_executable();
        block.push_u8(0xC3);
      },
      ExitedWithCode(1), "^memory block is executable and can no longer be written\n$");
  // Offset 1 lies well inside the block, so the patch is not one that would be dropped for its
  // range.
  EXPECT_EXIT(
      {
        MemBlock block = MemBlock::create(4096);
        block.push_u8(0xC3);
        block.make_executable();
        block.patch_u64(1, 0);
      },
      ExitedWithCode(1), "^memory block is executable and can no longer be written\n$");
}

TEST(MemBlockDeathTest, OnlyAnExecutableBlockRuns) {
  // A jump into pages without execute permission would fault, so exit code 1 with this message
  // shows that the state is tested before the jump.
  EXPECT_EXIT(
      {
        MemBlock block = MemBlock::create(4096);
        block.push_u8(0xC3);
        block.run();
      },
      ExitedWithCode(1), "^memory block run before it was made executable\n$");
  EXPECT_EXIT(MemBlock::create(0).make_executable(), ExitedWithCode(1),
              "^an empty memory block cannot be made executable\n$");
}

}  // namespace
