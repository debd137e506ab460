// Disassembly through capstone, module names through the dynamic loader.
#include <capstone/capstone.h>
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "tools/lib/disassembly.h"

namespace qz {


// Decodes x86-64 bytes into instruction records and names a loaded address by module and offset;
// either function returns empty on failure.
std::vector<Instruction> disassemble(std::span<const uint8_t> code, uint64_t offset) {
  std::vector<Instruction> out;
  csh handle = 0;
  if (cs_open(CS_ARCH_X86, CS_MODE_64, &handle) != CS_ERR_OK) return out;
  cs_insn* insn = nullptr;
  // A count of 0 decodes until the code ends or a byte sequence is invalid, so the result may
  // cover only a prefix.
  size_t count = cs_disasm(handle, code.data(), code.size(), offset, 0, &insn);
  for (size_t i = 0; i < count; ++i)
    out.push_back({insn[i].address, insn[i].size, insn[i].mnemonic, insn[i].op_str});
  if (count > 0) cs_free(insn, count);
  cs_close(&handle);
  return out;
}

std::string module_offset_name(uint64_t address) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(uintptr_t(address)), &info) == 0 || info.dli_fbase == nullptr ||
      info.dli_fname == nullptr)
    return "";
  std::string module = info.dli_fname;
  size_t slash = module.rfind('/');
  if (slash != std::string::npos) module = module.substr(slash + 1);
  char text[48];
  // Subtracting the load base keeps the name stable when the module loads elsewhere: base
  // 0x7f0000000000 and address 0x7f0000001234 give "+0x1234".
  std::snprintf(text, sizeof text, "+0x%llx",
                static_cast<unsigned long long>(address - uint64_t(uintptr_t(info.dli_fbase))));
  return module + text;
}

}  // namespace qz
