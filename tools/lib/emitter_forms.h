// The few x86-64 instruction forms that the emitter writes (pushes and pops,
// mov rbp/rsp, sub and add rsp, movabs, call rax, ret), decoded with the
// texts capstone gives them: jit's listing where no disassembler library is
// packaged. Decoding stops at the first byte of any other form.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tools/lib/disassembly.h"

namespace qz {

std::vector<Instruction> decode_emitter_forms(std::span<const uint8_t> code, uint64_t offset);

}  // namespace qz
