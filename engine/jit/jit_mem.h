// The emitter of one program: a 16 KiB code block, its labels, and the two
// counters that make correct call sequences without an assembler. Generated
// code is 64-bit immediate loads, absolute calls through rax, a few pushes,
// pops and movs, and ret.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "engine/jit/lookup.h"
#include "engine/jit/mem_block.h"

namespace qz {

constexpr uint64_t kCodeBlockSize = 0x4000;
constexpr uint16_t kEntryLabel = 0xFFFF;       // label -1, bound after the entry routine
constexpr uint64_t kEntryRoutineSize = 45;

// Registers loaded with a 64-bit immediate: the two opcode bytes of
// `mov reg, imm64`.
enum class Reg : uint16_t {
  rax = 0x48B8,
  rdi = 0x48BF,
  rsi = 0x48BE,
  rdx = 0x48BA,
  rcx = 0x48B9,
  r8 = 0x49B8,
  r9 = 0x49B9,
};

class JitMem {
 public:
  JitMem();                                     // a fresh 16 KiB block
  explicit JitMem(uint64_t block_size);         // a fresh block of that many bytes

  // Every write goes through push_u8: a program that outgrows the block
  // stops the process with "code block full: 16384 bytes" (its size) before any byte
  // lands outside it.
  void push_u8(uint8_t byte);
  void push_u64(uint64_t value);                // little-endian
  void load_imm(Reg reg, uint64_t value);       // mov reg, imm64 (10 bytes)

  // Plain call: arguments into rdi, rsi, rdx, rcx in turn; a fifth stops
  // the process with "STACK used" before anything is written.
  void load_arg(uint64_t value);
  void call_fn(const void* function);           // mov rax; call rax; arg_count = 0

  // Aligned calls: rax first, then up to six arguments, then the call with
  // the stack adjustment that `stack_depth` asks for. Counters unchanged.
  void call_fn2(const void* function, uint64_t a1, uint64_t a2);
  void call_fn5(const void* function, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                uint64_t a5);
  void call_aligned(const void* function, std::initializer_list<uint64_t> args);
  void emit_aligned_call_sequence();            // sub rsp,K; call rax; add rsp,K

  void emit_ret();                              // C3; stack_depth = 0
  void emit_entry();                            // the 45-byte entry routine, label -1 at 45

  // A subroutine's frame: push rbp; mov rbp, rsp (stack_depth + 8), and
  // mov rsp, rbp; pop rbp; ret (stack_depth = 0). The entry routine and the
  // control-flow ops both open and close their frames this way.
  void emit_frame_open();
  void emit_frame_close();

  void call_label(uint16_t id);                 // mov rax, <patched>; call rax; zeros until link
  void define_label(uint16_t id);
  // Patches every call with its label's address. A call of a label that is
  // never defined stops the process with a message naming the label.
  void link();

  MemBlock& code() { return code_; }
  const MemBlock& code() const { return code_; }
  const Lookup& labels() const { return labels_; }

  uint16_t stack_depth = 0;                     // bytes pushed since the routine's entry
  uint8_t arg_count = 0;                        // argument registers loaded, 0 to 4

 private:
  void emit_call_rax();                         // FF D0

  MemBlock code_;
  Lookup labels_;
};

}  // namespace qz
