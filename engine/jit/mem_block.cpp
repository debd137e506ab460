// The portable half of MemBlock: bounds and state checks around the page
// services of the platform file, and the call into a finished block.
#include "engine/jit/mem_block.h"

#include "common/fatal.h"
#include "common/message_text.h"
#include "engine/sysv_abi.h"

namespace qz {

MemBlock MemBlock::create(uint64_t size) {
  MemBlock block;
  block.size = size;
  // A null base is the whole of an empty block; no pages are asked for.
  if (size > 0) block.base = os_alloc_pages(size);
  return block;
}

void MemBlock::check_writable() const {
  if (executable) fatal("memory block is executable and can no longer be written");
}

void MemBlock::push_u8(uint8_t byte) {
  check_writable();
  if (len >= size) fatal(MessageText().add("memory block full: ").add(size).add(" bytes").view());
  base[len] = byte;
  len += 1;
}

void MemBlock::patch_u64(uint64_t at, uint64_t value) {
  check_writable();
  if (at >= size) return;
  for (uint64_t i = 0; i < 8 && at + i < size; ++i) {
    base[at + i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

void MemBlock::make_executable() {
  if (base == nullptr) fatal("an empty memory block cannot be made executable");
  os_protect_executable(base, size);
  executable = true;
}

void MemBlock::run() const {
  // Jumping into pages that still lack execute rights would fault without
  // a word; say what went wrong instead.
  if (!executable) fatal("memory block run before it was made executable");
  // The block is called as a System V function. Its entry routine keeps the
  // general-purpose registers a Windows caller expects, but not xmm6 to
  // xmm15, which Windows makes callee-saved and System V code may change:
  // through a System V pointer the compiler saves them around the call (and
  // rsi and rdi as well). The block's own bytes stay the same everywhere.
  using SysvEntry = void(QZ_SYSV*)();
  auto entry = reinterpret_cast<SysvEntry>(reinterpret_cast<uintptr_t>(base));
  entry();
}

}  // namespace qz
