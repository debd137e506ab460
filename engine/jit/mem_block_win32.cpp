// Pages for MemBlock on Windows: committed with VirtualAlloc, switched from
// read-write to execute-read with VirtualProtect, then the instruction cache
// of this process is flushed.
#include <windows.h>

#include "common/fatal.h"
#include "common/message_text.h"
#include "engine/jit/mem_block.h"

namespace qz {

uint8_t* os_alloc_pages(uint64_t size) {
  // Committed pages come zero-filled, as a fresh code block must be.
  void* pages = VirtualAlloc(nullptr, static_cast<SIZE_T>(size), MEM_COMMIT | MEM_RESERVE,
                             PAGE_READWRITE);
  if (pages == nullptr) fatal_out_of_memory(static_cast<size_t>(size));
  return static_cast<uint8_t*>(pages);
}

void os_protect_executable(uint8_t* base, uint64_t size) {
  DWORD old_protection = 0;  // required by the call, not used
  if (!VirtualProtect(base, static_cast<SIZE_T>(size), PAGE_EXECUTE_READ, &old_protection)) {
    // The error code alone is the message; no flush after a refusal.
    MessageText code;
    fatal(code.add(GetLastError()).view());
  }
  // The result is of no use: the pages are executable either way.
  FlushInstructionCache(GetCurrentProcess(), base, static_cast<SIZE_T>(size));
}

}  // namespace qz
