// MemBlock's page protections as Windows reports them, a refused
// protection change reported by its error code alone, and a run that keeps
// every register a Windows caller expects kept.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "engine/jit/mem_block.h"

// Calls `fn(block)` as a Windows function with xmm6 to xmm15, rsi and rdi
// loaded with sentinels, and stores their values after the call in `after`:
// xmm6 to xmm15 (low 64 bits), then rsi, rdi. Only hand-written code can see
// a lost register: compiled code would not know to look.
extern "C" void qz_test_vector_call(void (*fn)(const qz::MemBlock*), const qz::MemBlock* block,
                                    uint64_t* after);

asm(R"(
  .text
  .globl qz_test_vector_call
qz_test_vector_call:
  push %rsi
  push %rdi
  sub $200, %rsp                  # home space, the caller's xmm6-15, `after`
  movdqu %xmm6, 32(%rsp)
  movdqu %xmm7, 48(%rsp)
  movdqu %xmm8, 64(%rsp)
  movdqu %xmm9, 80(%rsp)
  movdqu %xmm10, 96(%rsp)
  movdqu %xmm11, 112(%rsp)
  movdqu %xmm12, 128(%rsp)
  movdqu %xmm13, 144(%rsp)
  movdqu %xmm14, 160(%rsp)
  movdqu %xmm15, 176(%rsp)
  mov %r8, 192(%rsp)
  mov %rcx, %rax
  mov %rdx, %rcx
  movabs $0x0606060606060606, %r9
  movq %r9, %xmm6
  movabs $0x0707070707070707, %r9
  movq %r9, %xmm7
  movabs $0x0808080808080808, %r9
  movq %r9, %xmm8
  movabs $0x0909090909090909, %r9
  movq %r9, %xmm9
  movabs $0x1010101010101010, %r9
  movq %r9, %xmm10
  movabs $0x1111111111111111, %r9
  movq %r9, %xmm11
  movabs $0x1212121212121212, %r9
  movq %r9, %xmm12
  movabs $0x1313131313131313, %r9
  movq %r9, %xmm13
  movabs $0x1414141414141414, %r9
  movq %r9, %xmm14
  movabs $0x1515151515151515, %r9
  movq %r9, %xmm15
  movabs $0x7777777777777777, %rsi
  movabs $0x8888888888888888, %rdi
  call *%rax
  mov 192(%rsp), %rax
  movq %xmm6, 0(%rax)
  movq %xmm7, 8(%rax)
  movq %xmm8, 16(%rax)
  movq %xmm9, 24(%rax)
  movq %xmm10, 32(%rax)
  movq %xmm11, 40(%rax)
  movq %xmm12, 48(%rax)
  movq %xmm13, 56(%rax)
  movq %xmm14, 64(%rax)
  movq %xmm15, 72(%rax)
  mov %rsi, 80(%rax)
  mov %rdi, 88(%rax)
  movdqu 32(%rsp), %xmm6
  movdqu 48(%rsp), %xmm7
  movdqu 64(%rsp), %xmm8
  movdqu 80(%rsp), %xmm9
  movdqu 96(%rsp), %xmm10
  movdqu 112(%rsp), %xmm11
  movdqu 128(%rsp), %xmm12
  movdqu 144(%rsp), %xmm13
  movdqu 160(%rsp), %xmm14
  movdqu 176(%rsp), %xmm15
  add $200, %rsp
  pop %rdi
  pop %rsi
  ret
)");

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

// An ordinary Windows function around the run, as the engine's tick is.
__attribute__((noinline)) void run_block(const MemBlock* block) { block->run(); }

// Regression: run() once called the block as a Windows function, so code that
// changed xmm6 to xmm15 (as any System V function may) corrupted its caller.
TEST(MemBlockWin32, RunKeepsTheCallersVectorRegistersAndRsiRdi) {
  MemBlock block = MemBlock::create(4096);
  // pxor xmmK, xmmK for K = 6 to 15; then rsi and rdi overwritten; ret.
  for (int k = 6; k <= 15; ++k) {
    uint8_t modrm = uint8_t(0xC0 | ((k & 7) << 3) | (k & 7));
    block.push_u8(0x66);
    if (k >= 8) block.push_u8(0x45);
    block.push_u8(0x0F);
    block.push_u8(0xEF);
    block.push_u8(modrm);
  }
  for (uint8_t opcode : {uint8_t(0xBE), uint8_t(0xBF)}) {
    block.push_u8(0x48);
    block.push_u8(opcode);
    for (int i = 0; i < 8; ++i) block.push_u8(0);
  }
  block.push_u8(0xC3);
  block.make_executable();

  uint64_t after[12] = {};
  qz_test_vector_call(run_block, &block, after);
  const uint64_t expected[12] = {
      0x0606060606060606, 0x0707070707070707, 0x0808080808080808, 0x0909090909090909,
      0x1010101010101010, 0x1111111111111111, 0x1212121212121212, 0x1313131313131313,
      0x1414141414141414, 0x1515151515151515, 0x7777777777777777, 0x8888888888888888};
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i < 10 ? "xmm" + std::to_string(i + 6) : i == 10 ? "rsi" : "rdi");
    EXPECT_EQ(after[i], expected[i]);
  }
}

}  // namespace
