// A small program that the tests pack: it reports what the stub did for it
// (relocated pointers, the static constructor, its TLS callback, a C++
// exception unwound through the registered function table, imports) in one
// line that tests/packed_sample_test.py compares.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

int tls_attaches = 0;

void NTAPI on_tls(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_PROCESS_ATTACH) tls_attaches++;
}

int twice(int x) { return 2 * x; }
int square(int x) { return x * x; }

// Tables of addresses: every entry is a relocation.
int (*const kFunctions[])(int) = {twice, square};
const char* const kWords[] = {"relocated", "pointers"};

struct Constructed {
  int value = 41;
  Constructed() { value++; }
} constructed;

[[gnu::noinline]] void throw_one() { throw std::runtime_error("thrown"); }

}  // namespace

// The C runtime runs the callbacks listed between its .CRT$XLA and .CRT$XLZ.
extern "C" __attribute__((section(".CRT$XLB"), used)) const PIMAGE_TLS_CALLBACK qz_sample_tls = on_tls;

int main() {
  bool caught = false;
  try {
    throw_one();
  } catch (const std::exception& e) {
    caught = std::strcmp(e.what(), "thrown") == 0;
  }
  const bool linked = reinterpret_cast<ULONG_PTR>(&__ImageBase) == 0x140000000ull;
  std::printf("sum %d constructed %d tls %d caught %d ticks %d %s %s at the %s base\n",
              kFunctions[0](3) + kFunctions[1](4), constructed.value, tls_attaches, caught,
              GetTickCount64() > 0, kWords[0], kWords[1], linked ? "linked" : "other");
  return 7;
}
