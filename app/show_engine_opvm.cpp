// OpVm as the shell drives it.
#include "app/show_engine_opvm.h"

#include "engine/op_vm.h"
#include "funcs/func_registry.h"

namespace qz {
namespace {

// Forwards the frame loop's calls to an OpVm it owns outright, so the VM is destroyed together
// with this adapter.
class OpVmShowEngine : public ShowEngine {
 public:
  explicit OpVmShowEngine(std::unique_ptr<OpVm> vm) : vm_(std::move(vm)) {}
  void set_float(std::string_view name, float value) override {
    vm_->context.variables.set_float(name, value);
  }
  void run_init() override { vm_->run_init(); }
  // True makes run_frame return false, but only after that frame's buffers are swapped.
  bool tick() override { return vm_->tick(); }

 private:
  std::unique_ptr<OpVm> vm_;
};

}  // namespace

std::unique_ptr<ShowEngine> build_show_engine(std::vector<uint8_t> blob) {
  return std::make_unique<OpVmShowEngine>(build_opvm(std::move(blob)));
}

}  // namespace qz
