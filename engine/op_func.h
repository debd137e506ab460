// The plug-in interface: every op kind is claimed and compiled by one OpFunc.
// The engine knows nothing about what an op does; it asks the registry, in
// its fixed order, once to claim and size, and once per program to compile.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "project/project_model.h"

namespace qz {

class JitMem;
struct VmContext;

struct Claim {
  bool claimed = false;
  uint32_t param_size = 0;  // bytes of the op's parameter area
};

class OpFunc {
 public:
  virtual ~OpFunc() = default;

  // The system's plug-ins hold nothing, so releasing them does nothing.
  virtual void release() {}

  // Looks at the kind only; no side effects.
  virtual Claim check(const OpRecord& op) const = 0;

  // Emit the op into `jit` and return true when the op is of this plug-in's
  // kind; otherwise emit nothing and return false. `params` is the op's
  // parameter area, shared by both programs.
  virtual bool init_compile(JitMem& jit, VmContext& ctx, OpRecord op, uint8_t* params) = 0;
  virtual bool frame_compile(JitMem& jit, VmContext& ctx, OpRecord op, uint8_t* params) = 0;

  virtual const char* name() const = 0;  // "func_enter"
};

// The plug-ins in their order; the order decides every tie.
using OpFuncRegistry = std::vector<std::unique_ptr<OpFunc>>;

}  // namespace qz
