// The engine: builds the op program into an init program and a frame
// program, runs the first once and the second every frame. Compiled code
// holds the addresses of the context's data, so an engine lives on the heap
// and nothing it owns moves after the build has begun.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "common/share.h"
#include "engine/jit/jit_mem.h"
#include "engine/jit/mem_block.h"
#include "engine/op_func.h"
#include "engine/show_clock.h"
#include "espresso/espresso.h"
#include "espresso/variable_table.h"
#include "project/project_model.h"
#include "project/sync_table.h"

namespace qz {

class ResourceStorage;  // the plug-ins' table of GPU resources

constexpr uint64_t kParamBlockSize = 4096;
constexpr uint64_t kSymbolPageSize = 4096;

// The engine's own copy of the symbol table. The text block holds one zero
// byte past the text (the pages are zero-filled), so a name read from any
// offset stops inside the block.
struct EngineSymbols {
  MemBlock text;  // len = text length in bytes
  std::vector<uint32_t> offsets;

  SymbolView view() const {
    return SymbolView{text.base, static_cast<uint32_t>(text.len), offsets};
  }
};

// One op of the claim list and where its parameter area starts.
struct ClaimedOp {
  OpRecord op;
  uint32_t offset = 0;  // bytes from params.base
  size_t op_index = 0;  // the op's place in project.ops
};

struct VmContext {
  MemBlock params;  // parameter areas of all ops, packed in op order
  ProjectModel project;
  AssetIndex assets;  // the project's assets by id, built once the project is in place
  ExprStack stack;  // shared by every evaluation
  EngineSymbols symbols;
  VariableTable variables;
  SyncTable sync_table;
  std::shared_ptr<ResourceStorage> resources;  // given by the builder's caller
  float show_time = 0.0f;  // seconds accumulated by the ticks
  float time = 0.0f;       // show time published by the last tick
  OpFuncRegistry funcs;
  uint64_t instant = 0;     // counter reading, nanoseconds
  float speed = 1.0f;       // rate of the show clock
  bool frame_pass = false;  // true from the frame pass of the build on

  CounterFn counter = monotonic_ns;  // replaced by tests for scripted ticks

  // Objects that compiled code addresses (expression copies, program and
  // quad records). They live exactly as long as the engine.
  std::vector<std::shared_ptr<void>> kept;
  // The one copy of each expression asset that compiled code evaluates, by
  // the entry the asset index finds, shared by every op and both programs
  // that name it (nothing writes to a copy), so the copies never outgrow
  // the blob.
  std::vector<void*> expression_copies;
  // The ops the plug-ins claimed, in op order, with their parameter areas:
  // what both programs were compiled from. Kept so that a tool reading the
  // built engine (a listing, the driver's checks) sees the build's own
  // claims instead of asking the plug-ins again.
  std::vector<ClaimedOp> claims;

  template <class T>
  T* keep(T value) {
    std::shared_ptr<T> owned = share_new<T>(std::move(value));
    T* address = owned.get();
    kept.push_back(std::move(owned));
    return address;
  }

  EvalContext eval_context() const {
    return EvalContext{symbols.view(), &variables, &time, &sync_table};
  }

  VmContext() = default;
  VmContext(const VmContext&) = delete;
  VmContext& operator=(const VmContext&) = delete;
  ~VmContext();
};

class OpVm {
 public:
  // Parses, bakes and compiles both programs (linked, not yet executable)
  // with the caller's plug-ins, in their order, and resource storage (never
  // null). Every failure stops the process.
  static std::unique_ptr<OpVm> build(std::vector<uint8_t> blob, OpFuncRegistry funcs,
                                     std::shared_ptr<ResourceStorage> resources);

  void run_init();  // the init program, once
  bool tick();      // true when the show has ended

  JitMem init_jit;
  JitMem frame_jit;
  VmContext context;
};

// Claims every op with the first plug-in that answers; returns the claims
// and, through `total`, the bytes their areas need together.
std::vector<ClaimedOp> claim_ops(const OpFuncRegistry& funcs, const std::vector<OpRecord>& ops,
                                 uint64_t& total);

}  // namespace qz
