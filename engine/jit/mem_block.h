// Whole pages from the operating system: written while read-write, then
// switched to read-execute and run. A block is never made writable again and
// never released. mem_block_posix.cpp and mem_block_win32.cpp are the only
// files that talk to the operating system about it.
#pragma once

#include <cstdint>

namespace qz {

struct MemBlock {
  uint8_t* base = nullptr;                 // null for a block of size 0
  uint64_t size = 0;                       // bytes reserved and committed
  uint64_t len = 0;                        // bytes written; next at base + len
  bool executable = false;                 // read-execute from the first make_executable on

  // Zero-filled read-write pages; size 0 gives a null base.
  static MemBlock create(uint64_t size);

  // Appends one byte. A write beyond the block, or into a block that is
  // already executable, stops the process.
  void push_u8(uint8_t byte);

  // Overwrites the 8 little-endian bytes of `value` at `at` to `at` + 7,
  // each only where it lies inside the block; len is unchanged. Writing into
  // an executable block stops the process as push_u8 does.
  void patch_u64(uint64_t at, uint64_t value);

  // Stops the process once the block is executable: its pages are then
  // read-only, and a write there would fault.
  void check_writable() const;

  // Bytes still free, 0 to size.
  uint64_t room() const { return size - len; }

  // Read-execute, then an instruction-cache flush. A refusal stops the
  // process with the operating system's error code in decimal. May repeat.
  void make_executable();

  // Calls the block's first byte as a function with no arguments. A block
  // that was never made executable stops the process instead.
  void run() const;
};

// Platform services behind MemBlock.
uint8_t* os_alloc_pages(uint64_t size);                 // zero-filled, read-write
void os_protect_executable(uint8_t* base, uint64_t size); // fatal on failure

}  // namespace qz
