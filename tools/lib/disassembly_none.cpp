// Where no disassembler library is packaged (the Windows build): the
// listing shows each op's bytes without instructions.
#include "tools/lib/disassembly.h"

namespace qz {

bool have_disassembler() { return false; }

std::vector<Instruction> disassemble(std::span<const uint8_t>, uint64_t) { return {}; }

std::string module_offset_name(uint64_t) { return ""; }

}  // namespace qz
