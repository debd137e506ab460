#include "engine/op_vm.h"

#include "common/fatal.h"
#include "common/message_text.h"
#include "engine/block_budget.h"
#include "engine/op_program_checks.h"

namespace qz {

VmContext::~VmContext() {
  for (auto& f : funcs) f->release();
}

std::vector<ClaimedOp> claim_ops(const OpFuncRegistry& funcs, const std::vector<OpRecord>& ops,
                                 uint64_t& total) {
  std::vector<ClaimedOp> claims;
  total = 0;
  for (size_t i = 0; i < ops.size(); ++i) {
    const OpRecord& op = ops[i];
    for (const auto& f : funcs) {
      Claim c = f->check(op);
      if (!c.claimed) continue;
      claims.push_back(ClaimedOp{op, static_cast<uint32_t>(total), i});
      total += c.param_size;
      break;
    }
    // An op nobody claims is dropped without an area.
  }
  return claims;
}

namespace {

// A block of whole pages that holds the text and one zero byte after it.
// No text gives a block of size 0.
void copy_symbols(const SymbolTable& from, EngineSymbols& to) {
  uint64_t length = from.text_length();
  uint64_t pages = length == 0 ? 0 : (length + 1 + kSymbolPageSize - 1) / kSymbolPageSize;
  to.text = MemBlock::create(pages * kSymbolPageSize);
  for (uint64_t i = 0; i < length; ++i) to.text.push_u8(from.text[i]);
  to.offsets = from.offsets;
}

// The blocks sized to the program (engine/block_budget.h): a program past
// the budget is refused before any block is made.
void check_block_budget(size_t ops, uint64_t param_total) {
  if (param_total > kMaxParamBlockBytes) {
    MessageText text;
    text.add("parameter areas need ").add(param_total).add(" bytes, more than the limit of ");
    fatal(text.add(kMaxParamBlockBytes).view());
  }
  if (program_code_bound(ops) > kMaxCodeBlockBytes) {
    MessageText text;
    text.add("the op program has ").add(ops).add(" ops, which may need ").add(program_code_bound(ops));
    fatal(text.add(" bytes of code, more than the limit of ").add(kMaxCodeBlockBytes).view());
  }
}

// Areas beyond the block would be written by ops at run time.
void reserve_params(MemBlock& params, uint64_t total) {
  if (total > params.size) {
    MessageText text;
    text.add("parameter areas need ").add(total).add(" bytes, the parameter block holds ");
    fatal(text.add(params.size).view());
  }
  params.len += total;
}

// One program: entry routine, every claimed op offered to the registry in
// order until one takes it, the closing ret, then the label relocation.
void compile_pass(JitMem& jit, VmContext& ctx, const std::vector<ClaimedOp>& claims) {
  jit.emit_entry();
  for (const ClaimedOp& c : claims) {
    uint8_t* area = ctx.params.base + c.offset;
    for (auto& f : ctx.funcs) {
      bool handled = ctx.frame_pass ? f->frame_compile(jit, ctx, c.op, area)
                                    : f->init_compile(jit, ctx, c.op, area);
      if (handled) break;
    }
  }
  jit.emit_ret();
  jit.link();
}

}  // namespace

std::unique_ptr<OpVm> OpVm::build(std::vector<uint8_t> blob, OpFuncRegistry funcs,
                                  std::shared_ptr<ResourceStorage> resources) {
  // 1. Parse and bake; every failure here is fatal.
  ProjectModel model = deserialize(blob);
  check_op_program(model);  // compiled code has no checks of its own
  SyncTable sync = bake(model.timeline);

  // 2. The engine object with its code blocks and registry; the show clock
  //    starts now.
  std::unique_ptr<OpVm> vm(new OpVm());
  VmContext& ctx = vm->context;
  ctx.funcs = std::move(funcs);
  ctx.instant = ctx.counter();

  // 3. The context's run-time data.
  ctx.project = std::move(model);
  ctx.assets = AssetIndex(ctx.project.assets);
  ctx.sync_table = std::move(sync);
  ctx.resources = std::move(resources);

  // 4. The engine's own symbol copy, which compiled code addresses. The op
  //    list is the project's: a second parse of the same bytes would give
  //    the same list.
  copy_symbols(ctx.project.symbols, ctx.symbols);

  // 5. Claims and parameter areas.
  uint64_t total = 0;
  ctx.claims = claim_ops(ctx.funcs, ctx.project.ops, total);
  check_block_budget(ctx.project.ops.size(), total);
  ctx.params = MemBlock::create(param_block_size(total, kParamBlockSize));
  reserve_params(ctx.params, total);
  // A longer program than the fixed code blocks hold gets blocks of its
  // size (the fixed ones stay unused: blocks are never released).
  uint64_t code_size = code_block_size(ctx.project.ops.size());
  if (code_size != kCodeBlockSize) vm->init_jit = JitMem(code_size), vm->frame_jit = JitMem(code_size);

  // 6. Both programs over the same claims and areas.
  ctx.frame_pass = false;
  compile_pass(vm->init_jit, ctx, ctx.claims);
  ctx.frame_pass = true;
  compile_pass(vm->frame_jit, ctx, ctx.claims);
  return vm;
}

void OpVm::run_init() {
  init_jit.code().make_executable();
  init_jit.code().run();
}

bool OpVm::tick() {
  VmContext& ctx = context;
  // 1. Whole milliseconds since the last reading; the next interval starts
  //    at a fresh reading.
  uint64_t now = ctx.counter();
  float dt = tick_seconds(now > ctx.instant ? now - ctx.instant : 0);
  ctx.instant = ctx.counter();

  // 2. Advance and publish the show time.
  ctx.show_time = dt * ctx.speed + ctx.show_time;
  ctx.variables.set_float("TIME", ctx.show_time);
  ctx.time = ctx.show_time;

  // 3. The show ends at the sync table's last row; that frame still runs.
  bool ended = show_ended(ctx.sync_table.rows, ctx.sync_table.rate, ctx.show_time);

  // 4. The frame program.
  frame_jit.code().make_executable();
  frame_jit.code().run();
  return ended;
}

}  // namespace qz
