// MemBlock's page protections as Windows reports them, and a refused
// protection change reported by its error code alone.
#include <gtest/gtest.h>
#include <windows.h>

#include "engine/jit/mem_block.h"

namespace {

using qz::MemBlock;
using ::testing::ExitedWithCode;

DWORD protection_of(const void* address) {
  MEMORY_BASIC_INFORMATION info = {};
  if (VirtualQuery(address, &info, sizeof info) == 0) return 0;
  return info.Protect;
}

TEST(MemBlockWin32, WritableUntilExecutableThenNeverWritable) {
  MemBlock block = MemBlock::create(16384);
  EXPECT_EQ(protection_of(block.base), static_cast<DWORD>(PAGE_READWRITE));
  block.push_u8(0xC3);
  block.make_executable();
  EXPECT_EQ(protection_of(block.base), static_cast<DWORD>(PAGE_EXECUTE_READ));
  EXPECT_EQ(protection_of(block.base + 16383), static_cast<DWORD>(PAGE_EXECUTE_READ));
  block.make_executable();
  block.run();
}

TEST(MemBlockWin32DeathTest, ARefusedProtectionChangeReportsTheErrorCodeAlone) {
  // Reserved and given back: no pages remain there to protect.
  void* gone = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  ASSERT_NE(gone, nullptr);
  ASSERT_TRUE(VirtualFree(gone, 0, MEM_RELEASE));
  MemBlock released{static_cast<uint8_t*>(gone), 4096, 0};
  EXPECT_EXIT(released.make_executable(), ExitedWithCode(1), "^\\d+\n$");
}

}  // namespace
