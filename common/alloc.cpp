// Memory exhaustion is a fatal stop like any other, reported with the size of
// the request that failed. Every allocation of the system goes through here.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "common/alloc_count.h"
#include "common/fatal.h"

#if defined(_WIN32)
#include <malloc.h>
#endif

namespace {

// Windows has no aligned_alloc; its aligned blocks must go back through
// _aligned_free, never free.
#if defined(_WIN32)
void* aligned_block(std::size_t alignment, std::size_t bytes) {
  // The size comes first here, the reverse of std::aligned_alloc and of this wrapper's own
  // parameters.
  return _aligned_malloc(bytes, alignment);
}
void free_aligned_block(void* p) { _aligned_free(p); }
#else
void* aligned_block(std::size_t alignment, std::size_t bytes) {
  return std::aligned_alloc(alignment, bytes);
}
void free_aligned_block(void* p) { std::free(p); }
#endif

// Constant-initialized, so allocations made by other files' static constructors are already
// counted correctly.
std::atomic<uint64_t> g_allocations{0};

void* allocate(std::size_t bytes) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which the next line would take for exhaustion, so an empty request
  // asks for one byte.
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p == nullptr) qz::fatal_out_of_memory(bytes);
  return p;
}

void* allocate_aligned(std::size_t bytes, std::align_val_t alignment) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  std::size_t a = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 give 163 / 64 * 64 = 128.
  std::size_t rounded = (bytes + a - 1) / a * a;
  // A size near the top of the range wraps in the sum above and comes out smaller than the
  // request; it must stop here, or the caller would get too small a block.
  if (rounded < bytes) qz::fatal_out_of_memory(bytes);
  void* p = aligned_block(a, rounded == 0 ? a : rounded);
  if (p == nullptr) qz::fatal_out_of_memory(bytes);
  return p;
}

}  // namespace

// Frees do not lower the count, so the difference of two readings is the number of allocations
// between them, from all threads.
uint64_t qz::allocation_count() { return g_allocations.load(std::memory_order_relaxed); }

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
// The nothrow forms do not return null on exhaustion either: allocate ends the process instead.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate_aligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate_aligned(n, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// Aligned blocks need their own release path because aligned_block may not come from malloc.
void operator delete(void* p, std::align_val_t) noexcept { free_aligned_block(p); }
void operator delete[](void* p, std::align_val_t) noexcept { free_aligned_block(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { free_aligned_block(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { free_aligned_block(p); }
