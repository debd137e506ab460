// Pages for MemBlock on POSIX systems: anonymous private mappings, switched
// from read-write to read-execute with mprotect.
#include <sys/mman.h>

#include <cerrno>
#include <string>

#include "common/fatal.h"
#include "engine/jit/mem_block.h"

namespace qz {

uint8_t* os_alloc_pages(uint64_t size) {
  // Anonymous mappings come zero-filled, as a fresh code block must be.
  void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) fatal_out_of_memory(size);
  return static_cast<uint8_t*>(pages);
}

void os_protect_executable(uint8_t* base, uint64_t size) {
  if (::mprotect(base, size, PROT_READ | PROT_EXEC) != 0) {
    // The error code alone is the message; no flush after a refusal.
    fatal(std::to_string(errno));
  }
  // x86-64 keeps its caches coherent, but the flush also tells the compiler
  // and other architectures that these bytes are now code.
  __builtin___clear_cache(reinterpret_cast<char*>(base), reinterpret_cast<char*>(base + size));
}

}  // namespace qz
