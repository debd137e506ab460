// func_setfloat and func_setint: an expression's value stored in a named
// variable, where later expressions and ops read it. They run in both
// programs, so a variable set by the init program is there for the first frame.
#include "funcs/func_plugins.h"
#include "funcs/kind_func.h"

namespace qz {

namespace {

class FuncSetVariable final : public SameInBothFunc {
 public:
  FuncSetVariable(const char* name, OpKind kind, const void* impl)
      : SameInBothFunc(name, kind, 0), impl_(impl) {}

 private:
  // Each program gets its own copy of the expression.
  void emit(JitMem& jit, VmContext& ctx, const OpRecord& op, uint8_t* params) override {
    ExprBytes* value = make_expr_bytes(ctx, op.asset_a);
    jit.load_arg(imm(&ctx));
    jit.load_arg(imm(params));
    jit.load_arg(imm(symbol_arg(ctx, op.index)));
    jit.load_arg(imm(value));
    jit.call_fn(impl_);
  }
  const void* impl_;  // setfloat_impl or setint_impl
};

}  // namespace

QZ_SYSV void setfloat_impl(VmContext* ctx, uint8_t*, const char* name, const ExprBytes* value) {
  float v = param_float(ctx, value);
  ctx->variables.set_float(runtime_name(name), v);
}

QZ_SYSV void setint_impl(VmContext* ctx, uint8_t*, const char* name, const ExprBytes* value) {
  uint32_t v = param_int(ctx, value);
  ctx->variables.set_int(runtime_name(name), v);
}

std::unique_ptr<OpFunc> make_func_setfloat() {
  return std::make_unique<FuncSetVariable>("func_setfloat", OpKind::SetFloat,
                                           fn_address(setfloat_impl));
}
std::unique_ptr<OpFunc> make_func_setint() {
  return std::make_unique<FuncSetVariable>("func_setint", OpKind::SetInt, fn_address(setint_impl));
}

}  // namespace qz
