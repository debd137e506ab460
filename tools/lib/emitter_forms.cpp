// The emitter's instruction forms, read back.
#include "tools/lib/emitter_forms.h"

#include <cstdio>

namespace qz {
namespace {

const char* const kRegisters[16] = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi",
                                    "r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15"};

// An immediate as capstone prints it: small numbers in decimal, others in hex.
std::string immediate_text(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, value <= 9 ? "%llu" : "0x%llx",
                static_cast<unsigned long long>(value));
  return text;
}

// One instruction at `code`; size 0 when it is none of the emitter's forms.
Instruction decode(const uint8_t* code, size_t left, uint64_t offset) {
  size_t prefix = left > 0 && (code[0] & 0xF0) == 0x40 ? 1 : 0;  // a REX byte
  uint8_t rex = prefix ? code[0] : 0;
  if (left <= prefix) return {};
  uint8_t op = code[prefix];
  size_t high = (rex & 1) ? 8 : 0;                                // REX.B: r8 to r15
  bool wide = (rex & 8) != 0;                                     // REX.W
  if (rex == 0 && op == 0xC3) return {offset, 1, "ret", ""};
  if (rex == 0 && op == 0xFF && left >= 2 && code[1] == 0xD0) return {offset, 2, "call", "rax"};
  if (rex == 0x48 && op == 0x89 && left >= 3 && (code[2] == 0xE5 || code[2] == 0xEC))
    return {offset, 3, "mov", code[2] == 0xE5 ? "rbp, rsp" : "rsp, rbp"};
  if (rex == 0x48 && op == 0x83 && left >= 4 && (code[2] == 0xEC || code[2] == 0xC4))
    return {offset, 4, code[2] == 0xEC ? "sub" : "add", "rsp, " + immediate_text(code[3])};
  if (wide && op >= 0xB8 && op <= 0xBF && left >= 10) {
    uint64_t value = 0;
    for (int i = 9; i >= 2; --i) value = value << 8 | code[i];
    return {offset, 10, "movabs",
            std::string(kRegisters[op - 0xB8 + high]) + ", " + immediate_text(value)};
  }
  if (!wide && op >= 0x50 && op <= 0x5F)
    return {offset, uint32_t(prefix + 1), op < 0x58 ? "push" : "pop", kRegisters[(op & 7) + high]};
  return {};
}

}  // namespace

std::vector<Instruction> decode_emitter_forms(std::span<const uint8_t> code, uint64_t offset) {
  std::vector<Instruction> out;
  for (size_t at = 0; at < code.size();) {
    Instruction insn = decode(code.data() + at, code.size() - at, offset + at);
    if (insn.size == 0) break;
    at += insn.size;
    out.push_back(std::move(insn));
  }
  return out;
}

}  // namespace qz
