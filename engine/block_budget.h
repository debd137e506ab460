// How large a program's code blocks and parameter block are. A program of
// the show's size keeps the fixed blocks (16 KiB of code per program, 4 KiB
// of parameters); a longer one gets blocks sized to it, up to a budget. The
// code a program needs is bounded from its op count before anything is
// emitted: no op emits more than kMaxOpCodeBytes (the largest, a call with
// six arguments and its stack adjustment, is 86 bytes; the show's largest is
// 72), and the emitter's own check still stops any byte past the block.
#pragma once

#include <cstdint>

#include "engine/jit/jit_mem.h"

namespace qz {

constexpr uint64_t kMaxOpCodeBytes = 112;
constexpr uint64_t kBlockPageBytes = 4096;
// About 270 times the show's 139 ops; its 24 bytes of parameters, 43,000 times.
constexpr uint64_t kMaxCodeBlockBytes = 4ull << 20;
constexpr uint64_t kMaxParamBlockBytes = 1ull << 20;

// The code one program of `ops` ops may need: the entry routine, each op
// at its most, the closing ret.
constexpr uint64_t program_code_bound(uint64_t ops) {
  return kEntryRoutineSize + ops * kMaxOpCodeBytes + 1;
}

constexpr uint64_t whole_pages(uint64_t bytes) {
  return (bytes + kBlockPageBytes - 1) / kBlockPageBytes * kBlockPageBytes;
}

// The code block of each program: the fixed 16 KiB while the bound fits it,
// else whole pages for the bound; beyond kMaxCodeBlockBytes the build is
// refused (the caller checks program_code_bound first).
constexpr uint64_t code_block_size(uint64_t ops) {
  uint64_t bound = program_code_bound(ops);
  return bound <= kCodeBlockSize ? kCodeBlockSize : whole_pages(bound);
}

// The parameter block: the fixed size while the areas fit it, else whole
// pages for them; beyond kMaxParamBlockBytes the build is refused.
constexpr uint64_t param_block_size(uint64_t total, uint64_t fixed) {
  return total <= fixed ? fixed : whole_pages(total);
}

}  // namespace qz
