// The control-flow plug-ins: subroutine frames, calls and labels. They emit
// machine code directly and compile identically into both programs, so the
// two programs have the same calls, labels and frames.
#include "funcs/func_plugins.h"
#include "funcs/kind_func.h"

namespace qz {

namespace {

// A subroutine opens a frame first: it keeps every call inside it 16-byte
// aligned.
class FuncEnter final : public SameInBothFunc {
 public:
  FuncEnter() : SameInBothFunc("func_enter", OpKind::Enter, 0) {}
  void emit(JitMem& jit, VmContext&, const OpRecord&, uint8_t*) override { jit.emit_frame_open(); }
};

class FuncLeave final : public SameInBothFunc {
 public:
  FuncLeave() : SameInBothFunc("func_leave", OpKind::Leave, 0) {}
  void emit(JitMem& jit, VmContext&, const OpRecord&, uint8_t*) override { jit.emit_frame_close(); }
};

// Labels may be defined after their calls; link patches them all at the end.
class FuncCall final : public SameInBothFunc {
 public:
  FuncCall() : SameInBothFunc("func_call", OpKind::Call, 0) {}
  void emit(JitMem& jit, VmContext&, const OpRecord& op, uint8_t*) override {
    jit.call_label(op.index);
  }
};

class FuncLabel final : public SameInBothFunc {
 public:
  FuncLabel() : SameInBothFunc("func_label", OpKind::Label, 0) {}
  void emit(JitMem& jit, VmContext&, const OpRecord& op, uint8_t*) override {
    jit.define_label(op.index);
  }
};

}  // namespace

std::unique_ptr<OpFunc> make_func_enter() { return std::make_unique<FuncEnter>(); }
std::unique_ptr<OpFunc> make_func_leave() { return std::make_unique<FuncLeave>(); }
std::unique_ptr<OpFunc> make_func_call() { return std::make_unique<FuncCall>(); }
std::unique_ptr<OpFunc> make_func_label() { return std::make_unique<FuncLabel>(); }

}  // namespace qz
