// Where no disassembler library is packaged (MinGW-w64): the emitter's own
// instruction forms, and module names through the loader.
#include <windows.h>

#include <cstdio>
#include <string>

#include "tools/lib/disassembly.h"
#include "tools/lib/emitter_forms.h"

namespace qz {
namespace {

// The text of a wide path in the system's code page.
std::string narrow_text(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string out(n > 0 ? size_t(n) : 0, '\0');
  if (n > 0)
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), int(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

std::vector<Instruction> disassemble(std::span<const uint8_t> code, uint64_t offset) {
  return decode_emitter_forms(code, offset);
}

std::string module_offset_name(uint64_t address) {
  HMODULE module = nullptr;
  DWORD flags =
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  if (!GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(uintptr_t(address)), &module))
    return "";
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return "";
  std::string name = narrow_text(std::wstring(path, length));
  size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  char text[48];
  std::snprintf(text, sizeof text, "+0x%llx",
                static_cast<unsigned long long>(address - uint64_t(uintptr_t(module))));
  return name + text;
}

}  // namespace qz
