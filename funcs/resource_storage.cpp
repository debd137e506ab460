/*
 * Holds the bounds-checked resource entries and the running GL storage total, and supplies ops
 * with expression copies and symbol names. An op's expression is copied once per asset entry;
 * param_float and param_int later evaluate that copy on the context's shared stack and convert the
 * popped value. A bad index or an exceeded budget stops the process.
 */
#include "funcs/resource_storage.h"

#include <cstring>
#include <string_view>

#include "common/budgets.h"
#include "common/fatal.h"
#include "common/message_text.h"
#include "engine/op_vm.h"

namespace qz {

void ResourceStorage::store(uint16_t index, const Resource& resource) { *entry(index) = resource; }

Resource* ResourceStorage::entry(uint16_t index) {
  if (index >= kResourceCount) fatal_index_out_of_bounds(kResourceCount, index);
  return &entries_[index];
}

void ResourceStorage::charge_gl_bytes(uint64_t bytes, const char* what) {
  // Compares with what is left instead of adding first, so a huge `bytes` cannot wrap around. The
  // subtraction cannot underflow, since the total grows only after passing this check.
  if (bytes > kMaxGlBytes - gl_bytes_) {
    MessageText text;
    text.add(what).add(" needs ").add(bytes).add(" bytes of GL storage, ").add(gl_bytes_);
    fatal(text.add(" are in use, the limit is ").add(kMaxGlBytes).view());
  }
  gl_bytes_ += bytes;
}

void ResourceStorage::charge_gl_objects(uint64_t bytes, uint32_t objects, const char* what) {
  // The minimum applies to the group's total: three objects cost at least three minimums, however
  // `bytes` is split among them.
  const uint64_t least = uint64_t(objects) * kMinGlObjectBytes;
  charge_gl_bytes(bytes > least ? bytes : least, what);
}

ExprBytes* make_expr_bytes(VmContext& ctx, uint32_t asset_id) {
  size_t entry = ctx.assets.entry(asset_id);
  // Resizing may move the slots, so the reference is taken only afterwards; the copies they point
  // to stay put.
  if (entry >= ctx.expression_copies.size()) ctx.expression_copies.resize(entry + 1, nullptr);
  void*& copy = ctx.expression_copies[entry];
  if (copy == nullptr) {
    std::span<const uint8_t> bytes = ctx.assets.find(asset_id);
    copy = ctx.keep(ExprBytes{std::vector<uint8_t>(bytes.begin(), bytes.end())});
  }
  return static_cast<ExprBytes*>(copy);
}

const char* symbol_arg(const VmContext& ctx, uint16_t index) {
  // symbol_text answers a table without text with an empty name of its own.
  return symbol_text(ctx.symbols.view(), index);
}

std::string_view runtime_name(const char* text) {
  constexpr size_t kMaxName = 1048576;
  return std::string_view(text, strnlen(text, kMaxName));
}

namespace {

ExprValue evaluate_param(VmContext* ctx, const ExprBytes* expr) {
  std::span<const uint8_t> code(expr->data);
  prescan(code);
  evaluate(ctx->stack, ctx->eval_context(), code);
  return pop_value(ctx->stack, ctx->symbols.view(), ctx->variables);
}

}  // namespace

QZ_SYSV float param_float(VmContext* ctx, const ExprBytes* expr) {
  return value_as_float(evaluate_param(ctx, expr));
}

QZ_SYSV uint32_t param_int(VmContext* ctx, const ExprBytes* expr) {
  return value_as_int(evaluate_param(ctx, expr));
}

}  // namespace qz
