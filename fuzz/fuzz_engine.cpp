// Target: the whole engine. Any bytes are built as a project; the init
// program runs once and the frame program three times against a GL table
// that does nothing, so the compiled code itself runs.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/op_vm.h"
#include "funcs/func_registry.h"
#include "fuzz/fuzz_support.h"

namespace {

uint64_t g_now = 0;
uint64_t scripted_counter() { return g_now += 16'000'000; }  // 16 ms per reading

void run_init(void* vm) { static_cast<qz::OpVm*>(vm)->run_init(); }
void run_ticks(void* vm) {
  for (int i = 0; i < 3; ++i) static_cast<qz::OpVm*>(vm)->tick();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qz::fuzz::install_null_gl();
  {
    std::unique_ptr<qz::OpVm> vm;
    bool built = qz::fuzz::until_fatal(
        [&] { vm = qz::build_opvm(std::vector<uint8_t>(data, data + size)); });
    if (built) {
      vm->context.counter = scripted_counter;
      vm->context.instant = g_now;
      if (qz::fuzz::compiled_until_fatal(run_init, vm.get())) {
        qz::fuzz::compiled_until_fatal(run_ticks, vm.get());
      }
    }
  }
  qz::fuzz::release_pages();  // after the engine: its blocks are in there
  return 0;
}
