// The shape every plug-in of the system shares: it claims exactly one op
// kind with a fixed parameter area, and each compile step routes on the kind
// before emitting anything.
#pragma once

#include <cstdint>

#include "engine/jit/jit_mem.h"
#include "engine/op_func.h"
#include "engine/op_vm.h"

namespace qz {

// The value a run-time function receives for an address or a flag.
template <class T>
uint64_t imm(T* address) {
  return reinterpret_cast<uint64_t>(address);
}
template <class F>
const void* fn_address(F* function) {
  return reinterpret_cast<const void*>(function);
}

class KindFunc : public OpFunc {
 public:
  KindFunc(const char* name, OpKind kind, uint32_t param_size)
      : name_(name), kind_(static_cast<uint8_t>(kind)), param_size_(param_size) {}

  Claim check(const OpRecord& op) const final {
    return op.kind == kind_ ? Claim{true, param_size_} : Claim{false, 0};
  }
  bool init_compile(JitMem& jit, VmContext& ctx, OpRecord op, uint8_t* params) final {
    if (op.kind != kind_) return false;
    emit_init(jit, ctx, op, params);
    return true;
  }
  bool frame_compile(JitMem& jit, VmContext& ctx, OpRecord op, uint8_t* params) final {
    if (op.kind != kind_) return false;
    emit_frame(jit, ctx, op, params);
    return true;
  }
  const char* name() const final { return name_; }

 protected:
  // What the op contributes to each program; nothing unless overridden.
  virtual void emit_init(JitMem&, VmContext&, const OpRecord&, uint8_t*) {}
  virtual void emit_frame(JitMem&, VmContext&, const OpRecord&, uint8_t*) {}

 private:
  const char* name_;
  uint8_t kind_;
  uint32_t param_size_;
};

// A plug-in whose op compiles to the same code in both programs.
class SameInBothFunc : public KindFunc {
 public:
  using KindFunc::KindFunc;

 protected:
  virtual void emit(JitMem& jit, VmContext& ctx, const OpRecord& op, uint8_t* params) = 0;
  void emit_init(JitMem& jit, VmContext& ctx, const OpRecord& op, uint8_t* params) final {
    emit(jit, ctx, op, params);
  }
  void emit_frame(JitMem& jit, VmContext& ctx, const OpRecord& op, uint8_t* params) final {
    emit(jit, ctx, op, params);
  }
};

}  // namespace qz
