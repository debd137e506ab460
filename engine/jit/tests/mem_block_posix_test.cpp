// MemBlock's page protections as the kernel sees them, and the refusals of
// mprotect reported by their errno.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "engine/jit/mem_block.h"

namespace {

using qz::MemBlock;
using ::testing::ExitedWithCode;

// The permission letters ("rw-p", "r-xp") of the mapping holding `address`.
std::string protection_of(const void* address) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(address);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    unsigned long long from = 0, to = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%llx-%llx %4s", &from, &to, perms) != 3) continue;
    if (at >= from && at < to) return perms;
  }
  return "unmapped";
}

TEST(MemBlockPosix, WritableUntilExecutableThenNeverWritable) {
  MemBlock block = MemBlock::create(16384);
  EXPECT_EQ(protection_of(block.base), "rw-p");
  block.push_u8(0xC3);
  block.make_executable();
  EXPECT_EQ(protection_of(block.base), "r-xp");
  EXPECT_EQ(protection_of(block.base + 16383), "r-xp");
  block.make_executable();
  EXPECT_EQ(protection_of(block.base), "r-xp");
  block.run();
}

TEST(MemBlockPosix, DataBlocksStayWritableAndAreNeverExecutable) {
  MemBlock params = MemBlock::create(4096);
  EXPECT_EQ(protection_of(params.base), "rw-p");
}

TEST(MemBlockPosixDeathTest, ARefusedProtectionChangeReportsErrnoAlone) {
  const long page = ::sysconf(_SC_PAGESIZE);
  // A page that is mapped, then given back: mprotect finds nothing there.
  void* gone = ::mmap(nullptr, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(gone, MAP_FAILED);
  ASSERT_EQ(::munmap(gone, page), 0);
  MemBlock unmapped{static_cast<uint8_t*>(gone), static_cast<uint64_t>(page), 0};
  EXPECT_EXIT(unmapped.make_executable(), ExitedWithCode(1), "^12\n$");  // ENOMEM

  // A base that is not on a page boundary.
  MemBlock live = MemBlock::create(8192);
  MemBlock misaligned{live.base + 1, 4096, 0};
  EXPECT_EXIT(misaligned.make_executable(), ExitedWithCode(1), "^22\n$");  // EINVAL
}

}  // namespace
