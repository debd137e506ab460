// The emitter: named byte writers for the handful of x86-64 instructions that
// generated code consists of, the entry routine, and the label operations.
#include "engine/jit/jit_mem.h"

#include <iterator>

#include "common/fatal.h"
#include "common/message_text.h"

namespace qz {
namespace {

// A general-purpose register by its x86-64 number (0 to 15); numbers from 8
// on need the REX.B prefix 41 in push and pop.
struct SavedRegister {
  const char* name;
  uint8_t number;  // 0 to 15
};

// The registers the entry routine saves, in push order, popped in reverse.
// It is the set a Windows x64 caller expects a callee to keep. rsi and rdi
// are in it because Windows treats them as callee-saved while the System V
// functions that the program calls may change them freely; rbp appears
// because the routine's own frame pointer and the caller's are both kept.
constexpr SavedRegister kEntrySavedRegisters[] = {
    {"rbp", 5},  {"r12", 12}, {"r13", 13}, {"r14", 14},
    {"r15", 15}, {"rsi", 6},  {"rdi", 7},  {"rbx", 3},
};

// Argument registers of a plain call, in System V order.
constexpr Reg kPlainArgRegs[] = {Reg::rdi, Reg::rsi, Reg::rdx, Reg::rcx};
// Argument registers of an aligned call, in System V order.
constexpr Reg kAlignedArgRegs[] = {Reg::rdi, Reg::rsi, Reg::rdx, Reg::rcx, Reg::r8, Reg::r9};

constexpr uint8_t kPushBase = 0x50;  // push r: 50+r, with 41 before for r8 to r15
constexpr uint8_t kPopBase = 0x58;   // pop r: 58+r, likewise
constexpr uint8_t kRexB = 0x41;
constexpr uint16_t kSlot = 8;        // bytes one push moves the stack by

uint64_t address_of(const void* function) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(function));
}

}  // namespace

JitMem::JitMem() : JitMem(kCodeBlockSize) {}

JitMem::JitMem(uint64_t block_size) : code_(MemBlock::create(block_size)) {}

void JitMem::push_u8(uint8_t byte) {
  // A program that outgrows its block stops here, before any byte lands
  // outside it.
  if (code_.len >= code_.size) {
    fatal(MessageText().add("code block full: ").add(code_.size).add(" bytes").view());
  }
  code_.push_u8(byte);
}

void JitMem::push_u64(uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) push_u8(static_cast<uint8_t>(value >> shift));
}

void JitMem::load_imm(Reg reg, uint64_t value) {
  // The enum value holds the REX prefix in its high byte, the opcode low.
  push_u8(static_cast<uint8_t>(static_cast<uint16_t>(reg) >> 8));
  push_u8(static_cast<uint8_t>(static_cast<uint16_t>(reg)));
  push_u64(value);
}

void JitMem::load_arg(uint64_t value) {
  // Only four registers are used by plain calls; a fifth argument would
  // have to go on the stack, which generated code never does.
  if (arg_count >= 4) fatal("STACK used");
  load_imm(kPlainArgRegs[arg_count], value);
  arg_count += 1;
}

void JitMem::call_fn(const void* function) {
  load_imm(Reg::rax, address_of(function));
  emit_call_rax();
  arg_count = 0;
}

void JitMem::call_fn2(const void* function, uint64_t a1, uint64_t a2) {
  call_aligned(function, {a1, a2});
}

void JitMem::call_fn5(const void* function, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                      uint64_t a5) {
  call_aligned(function, {a1, a2, a3, a4, a5});
}

void JitMem::call_aligned(const void* function, std::initializer_list<uint64_t> args) {
  if (args.size() > std::size(kAlignedArgRegs)) {
    MessageText text;
    fatal(text.add("aligned call with ").add(args.size()).add(" arguments, at most 6").view());
  }
  load_imm(Reg::rax, address_of(function));
  size_t next = 0;
  for (uint64_t value : args) load_imm(kAlignedArgRegs[next++], value);
  emit_aligned_call_sequence();
}

void JitMem::emit_aligned_call_sequence() {
  // The call needs rsp at 0 mod 16. The routine was entered at 8 mod 16 and
  // has pushed stack_depth bytes since, so K more bytes bring it there.
  const uint8_t k = static_cast<uint8_t>(((stack_depth & 0xF) + 8) & 0xF);
  if (k == 0) {
    emit_call_rax();
    return;
  }
  for (uint8_t byte : {0x48, 0x83, 0xEC}) push_u8(byte);  // sub rsp, K
  push_u8(k);
  emit_call_rax();
  for (uint8_t byte : {0x48, 0x83, 0xC4}) push_u8(byte);  // add rsp, K
  push_u8(k);
}

void JitMem::emit_ret() {
  push_u8(0xC3);
  stack_depth = 0;
}

void JitMem::emit_call_rax() {
  push_u8(0xFF);
  push_u8(0xD0);
}

void JitMem::emit_frame_open() {
  push_u8(0x55);  // push rbp
  stack_depth = static_cast<uint16_t>(stack_depth + kSlot);
  for (uint8_t byte : {0x48, 0x89, 0xE5}) push_u8(byte);  // mov rbp, rsp
}

void JitMem::emit_frame_close() {
  for (uint8_t byte : {0x48, 0x89, 0xEC}) push_u8(byte);  // mov rsp, rbp
  push_u8(0x5D);                                          // pop rbp
  emit_ret();
}

void JitMem::emit_entry() {
  // 1. Open a frame, so that the restore can start from a known rsp.
  emit_frame_open();
  // 2. Save what the Windows caller expects to find unchanged. Nine pushes
  //    in all leave rsp at 0 mod 16, ready for the call.
  for (const SavedRegister& reg : kEntrySavedRegisters) {
    if (reg.number >= 8) push_u8(kRexB);
    push_u8(static_cast<uint8_t>(kPushBase + (reg.number & 7)));
    stack_depth += kSlot;
  }
  // 3. Call the op program, which starts right after this routine.
  call_label(kEntryLabel);
  // 4. Restore in reverse order, close the frame and return.
  for (size_t i = std::size(kEntrySavedRegisters); i-- > 0;) {
    const SavedRegister& reg = kEntrySavedRegisters[i];
    if (reg.number >= 8) push_u8(kRexB);
    push_u8(static_cast<uint8_t>(kPopBase + (reg.number & 7)));
    stack_depth -= kSlot;
  }
  emit_frame_close();
  define_label(kEntryLabel);
}

void JitMem::call_label(uint16_t id) {
  // The address is not known yet: a zero immediate, which link fills in.
  const uint64_t placeholder = code_.len + 2;  // past the two opcode bytes
  load_imm(Reg::rax, 0);
  labels_.add_reference(id, static_cast<uint32_t>(placeholder));
  emit_call_rax();
}

void JitMem::define_label(uint16_t id) { labels_.define(id, static_cast<uint32_t>(code_.len)); }

void JitMem::link() {
  code_.check_writable();  // also when there is nothing to patch
  for (size_t key = 0; key < labels_.reference_ids.size(); ++key) {
    const uint16_t id = labels_.reference_ids[key];
    const std::optional<uint64_t> offset = labels_.definition(id);
    // A call left at address 0 would fault far from its cause; stop here.
    if (!offset) fatal(MessageText().add("undefined label ").add(id).view());
    const uint64_t address = address_of(code_.base + static_cast<uint32_t>(*offset));
    for (uint64_t at : labels_.references[key]) code_.patch_u64(at, address);
  }
}

}  // namespace qz
