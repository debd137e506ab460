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

TEST(MemBlock, MakeExecutableMayRepeat) {
  qz::JitMem jit;
  jit.emit_entry();
  jit.emit_ret();
  jit.link();
  jit.code().make_executable();
  jit.code().make_executable();
  EXPECT_TRUE(jit.code().executable);
  EXPECT_EQ(jit.code().len, 46u);
}

TEST(MemBlockDeathTest, WritesStayInsideTheBlock) {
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
  EXPECT_EXIT(
      {
        MemBlock block = MemBlock::create(4096);
        block.push_u8(0xC3);
        block.make_executable();
        block.push_u8(0xC3);
      },
      ExitedWithCode(1), "^memory block is executable and can no longer be written\n$");
}

TEST(MemBlockDeathTest, OnlyAnExecutableBlockRuns) {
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
