// The fuzz build's replacements, linked in place of the normal fatal stop
// (common/fatal_stop.cpp) and the page services (mem_block_posix.cpp); the
// archives' own objects are then never pulled in.
#include "fuzz/fuzz_support.h"

#include <sys/mman.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/fatal.h"
#include "engine/jit/mem_block.h"

namespace qz {
namespace {

struct FatalStop {};

// Set while compiled code runs: where a fatal stop jumps back to.
std::jmp_buf* g_jump = nullptr;

std::vector<std::pair<uint8_t*, uint64_t>>& mapped_pages() {
  static std::vector<std::pair<uint8_t*, uint64_t>> pages;
  return pages;
}

}  // namespace

// The system promises one message line per failure: an empty message or a
// line break inside one is a finding.
void fatal(std::string_view message) {
  if (message.empty() || message.find('\n') != std::string_view::npos) __builtin_trap();
  if (g_jump != nullptr) {
    std::jmp_buf* jump = std::exchange(g_jump, nullptr);
    std::longjmp(*jump, 1);
  }
  throw FatalStop{};
}

// The preview's guard of its frames (the tools' own fatal stop gives way to
// the one above in the fuzz build): a stop already returns to the fuzzer,
// so the body simply runs.
bool run_until_fatal(void (*body)(void*), void* arg, std::string& message) {
  (void)message;
  body(arg);
  return true;
}

uint8_t* os_alloc_pages(uint64_t size) {
  void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) fatal_out_of_memory(size);
  mapped_pages().emplace_back(static_cast<uint8_t*>(pages), size);
  return static_cast<uint8_t*>(pages);
}

void os_protect_executable(uint8_t* base, uint64_t size) {
  if (::mprotect(base, size, PROT_READ | PROT_EXEC) != 0) fatal("mprotect refused");
}

namespace fuzz {

bool until_fatal(const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (const FatalStop&) {
    return false;
  }
}

bool compiled_until_fatal(void (*body)(void*), void* arg) {
  std::jmp_buf jump;
  if (setjmp(jump) != 0) return false;  // g_jump was cleared by the stop
  g_jump = &jump;
  body(arg);
  g_jump = nullptr;
  return true;
}

void release_pages() {
  for (auto [base, size] : mapped_pages()) ::munmap(base, size);
  mapped_pages().clear();
}

}  // namespace fuzz
}  // namespace qz
