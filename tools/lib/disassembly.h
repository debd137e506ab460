// x86-64 instructions of compiled code, for jit's listing: capstone on
// Linux; on Windows, where no disassembler is packaged, the few forms the
// emitter writes (anything else is left as bytes).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qz {

struct Instruction {
  uint64_t offset = 0;                     // bytes from the block's start
  uint32_t size = 0;                       // bytes
  std::string mnemonic;                    // "movabs"
  std::string operands;                    // "rdi, 0x55d0c3a8e2c0"
};

// The instructions of `code`, whose first byte lies at block offset
// `offset`; as far as they decode (empty without a disassembler).
std::vector<Instruction> disassemble(std::span<const uint8_t> code, uint64_t offset);

// The executable or library that holds `address` and the address's offset
// in it ("quenzel-tool+0x1a2b30"), or "" when none does: stable between runs
// where the system loads programs at a random base.
std::string module_offset_name(uint64_t address);

}  // namespace qz
