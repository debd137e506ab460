// The annotation ops: func_marker compiles to nothing; func_nop prints a
// trace text each time either program reaches it.
#include <cstdio>

#include "common/message_text.h"
#include "funcs/func_plugins.h"
#include "funcs/kind_func.h"

namespace qz {

namespace {

class FuncMarker final : public KindFunc {
 public:
  FuncMarker() : KindFunc("func_marker", OpKind::Marker, 0) {}
};

class FuncNop final : public SameInBothFunc {
 public:
  FuncNop() : SameInBothFunc("func_nop", OpKind::Nop, 0) {}

 private:
  void emit(JitMem& jit, VmContext& ctx, const OpRecord&, uint8_t*) override {
    jit.load_arg(imm(&ctx));
    jit.call_fn(fn_address(func_nop_impl));
  }
};

}  // namespace

// The text "func_nop()" as a list of its byte values, then the function's name.
QZ_SYSV void func_nop_impl(VmContext*) {
  static const char kText[] = "func_nop()";
  constexpr size_t kCount = sizeof kText - 1;
  std::fputs("[\n", stdout);
  for (size_t i = 0; i < kCount; ++i) {
    MessageText line;
    line.add("    ").add(static_cast<unsigned char>(kText[i])).add(i + 1 < kCount ? ",\n" : "\n");
    std::fputs(line.c_str(), stdout);
  }
  std::fputs("]\n", stdout);
  std::fputs("OpVm.func_nop_impl()\n", stdout);
}

std::unique_ptr<OpFunc> make_func_marker() { return std::make_unique<FuncMarker>(); }
std::unique_ptr<OpFunc> make_func_nop() { return std::make_unique<FuncNop>(); }

}  // namespace qz
