// Helpers for the emitter tests: bytes as hex, and a listing of the few
// instructions generated code uses, so a test can read as assembly.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/jit/mem_block.h"

namespace qz::testing {

// Lower-case hex of bytes [from, to) of a block, no separators.
inline std::string hex_of(const MemBlock& block, uint64_t from, uint64_t to) {
  std::string out;
  char pair[3];
  for (uint64_t i = from; i < to; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", block.base[i]);
    out += pair;
  }
  return out;
}

inline std::string hex_of(const MemBlock& block) { return hex_of(block, 0, block.len); }

// Expected hex may be grouped with spaces for reading; they carry no meaning.
inline std::string packed(std::string spaced) {
  std::erase(spaced, ' ');
  return spaced;
}

inline uint64_t read_u64(const MemBlock& block, uint64_t at) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | block.base[at + static_cast<uint64_t>(i)];
  return value;
}

// One line per instruction. Immediates that point into the block print as
// "code+OFFSET", so label addresses read as offsets.
inline std::vector<std::string> listing(const MemBlock& block, uint64_t from, uint64_t to) {
  static const char* const kRegs[16] = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi",
                                        "r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15"};
  const uint8_t* b = block.base;
  std::vector<std::string> lines;
  char text[64];
  uint64_t i = from;
  while (i < to) {
    const bool rex_b = b[i] == 0x41 || b[i] == 0x49;
    const uint64_t op = (b[i] == 0x41 || b[i] == 0x48 || b[i] == 0x49) ? i + 1 : i;
    const int high = rex_b ? 8 : 0;
    if ((b[i] == 0x48 || b[i] == 0x49) && b[op] >= 0xB8 && b[op] <= 0xBF && op + 9 <= to) {
      const uint64_t imm = read_u64(block, op + 1);
      const uint64_t base = reinterpret_cast<uintptr_t>(block.base);
      if (imm >= base && imm < base + block.size) {
        std::snprintf(text, sizeof text, "mov %s, code+%llu", kRegs[high + b[op] - 0xB8],
                      static_cast<unsigned long long>(imm - base));
      } else {
        std::snprintf(text, sizeof text, "mov %s, 0x%llx", kRegs[high + b[op] - 0xB8],
                      static_cast<unsigned long long>(imm));
      }
      i = op + 9;
    } else if (b[i] == 0xFF && i + 1 < to && b[i + 1] == 0xD0) {
      std::snprintf(text, sizeof text, "call rax");
      i += 2;
    } else if (b[op] >= 0x50 && b[op] <= 0x5F && b[i] != 0x48 && b[i] != 0x49) {
      std::snprintf(text, sizeof text, "%s %s", b[op] < 0x58 ? "push" : "pop",
                    kRegs[high + (b[op] & 7)]);
      i = op + 1;
    } else if (b[i] == 0x48 && b[op] == 0x89 && (b[op + 1] == 0xE5 || b[op + 1] == 0xEC)) {
      std::snprintf(text, sizeof text, b[op + 1] == 0xE5 ? "mov rbp, rsp" : "mov rsp, rbp");
      i = op + 2;
    } else if (b[i] == 0x48 && b[op] == 0x83 && (b[op + 1] == 0xEC || b[op + 1] == 0xC4)) {
      std::snprintf(text, sizeof text, "%s rsp, %u", b[op + 1] == 0xEC ? "sub" : "add",
                    b[op + 2]);
      i = op + 3;
    } else if (b[i] == 0xC3) {
      std::snprintf(text, sizeof text, "ret");
      i += 1;
    } else {
      std::snprintf(text, sizeof text, "db 0x%02x", b[i]);
      i += 1;
    }
    lines.emplace_back(text);
  }
  return lines;
}

inline std::vector<std::string> listing(const MemBlock& block) {
  return listing(block, 0, block.len);
}

}  // namespace qz::testing
