// call_with_sentinels for System V hosts: code in rdi, `after` in rsi.
#include "engine/jit/tests/sentinel_call.h"

// C linkage keeps the name unmangled, so it matches the label in the assembly.
extern "C" void qz_test_sentinel_call(const void* code, uint64_t* after);

// rax takes `code` before rdi is overwritten, and `after` waits on the stack because rsi gets a
// sentinel too. The results are stored before the pops bring back the caller's own values.
asm(R"(
  .text
  .globl qz_test_sentinel_call
  .type qz_test_sentinel_call, @function
qz_test_sentinel_call:
  push %rbp
  push %rbx
  push %r12
  push %r13
  push %r14
  push %r15
  push %rsi                       # `after`; seven pushes align the call
  mov %rdi, %rax
  movabs $0x1111111111111111, %rbx
  movabs $0x2222222222222222, %rbp
  movabs $0x3333333333333333, %r12
  movabs $0x4444444444444444, %r13
  movabs $0x5555555555555555, %r14
  movabs $0x6666666666666666, %r15
  movabs $0x7777777777777777, %rsi
  movabs $0x8888888888888888, %rdi
  call *%rax
  pop %rax
  mov %rbx, 0(%rax)
  mov %rbp, 8(%rax)
  mov %r12, 16(%rax)
  mov %r13, 24(%rax)
  mov %r14, 32(%rax)
  mov %r15, 40(%rax)
  mov %rsi, 48(%rax)
  mov %rdi, 56(%rax)
  pop %r15
  pop %r14
  pop %r13
  pop %r12
  pop %rbx
  pop %rbp
  ret
  .size qz_test_sentinel_call, .-qz_test_sentinel_call
)");

namespace qz::testing {

// The assembly stores eight values at fixed offsets 0 to 56, so `after` needs 64 bytes and a
// change of kSentinelCount needs matching stores.
void call_with_sentinels(const void* code, uint64_t after[kSentinelCount]) {
  qz_test_sentinel_call(code, after);
}

}  // namespace qz::testing
