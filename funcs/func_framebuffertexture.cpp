// func_framebuffertexture: binds one colour texture of a framebuffer to a
// texture unit every frame, so that a later pass samples an earlier one.
#include "common/convert.h"
#include "common/fatal.h"
#include "funcs/func_plugins.h"
#include "funcs/gl_table.h"
#include "funcs/kind_func.h"

namespace qz {

namespace {

// A truncated attachment index; NaN and values beyond the 64-bit range give
// the x86 "integer indefinite", so that the bounds message names an
// impossible index rather than a valid 0.
uint64_t attachment_index(float a) {
  if (!(a >= -9223372036854775808.0f && a < 9223372036854775808.0f)) return 1ull << 63;
  return static_cast<uint64_t>(trunc_to_i64(a));
}

class FuncFramebufferTexture final : public KindFunc {
 public:
  FuncFramebufferTexture() : KindFunc("func_framebuffertexture", OpKind::FramebufferTexture, 0) {}

  void emit_frame(JitMem& jit, VmContext& ctx, const OpRecord& op, uint8_t*) override {
    Resource* entry = ctx.resources->entry(op.index);
    ExprBytes* attachment = make_expr_bytes(ctx, op.asset_a);
    ExprBytes* unit = make_expr_bytes(ctx, op.asset_b);
    jit.call_fn5(fn_address(framebuffertexture_frame), imm(&ctx), imm(entry), uint64_t(op.flag),
                 imm(attachment), imm(unit));
  }
};

}  // namespace

QZ_SYSV void framebuffertexture_frame(VmContext* ctx, Resource* entry, uint64_t screen,
                                      const ExprBytes* attachment, const ExprBytes* unit) {
  // The screen has no textures.
  if (entry->kind != ResourceKind::Framebuffer || screen == 1) return;
  float a = param_float(ctx, attachment);
  float u = param_float(ctx, unit);
  uint64_t index = attachment_index(a);
  if (index >= 4) fatal_index_out_of_bounds(4, index);
  GLenum texture_unit = kGlTexture0 + trunc_low32(u);

  gl.glActiveTexture(texture_unit);
  gl.glBindTexture(kGlTexture2D, entry->framebuffer.textures[index]);
  // Unit 0 is active again for the ops that bind on the active unit.
  gl.glActiveTexture(kGlTexture0);
}

std::unique_ptr<OpFunc> make_func_framebuffertexture() {
  return std::make_unique<FuncFramebufferTexture>();
}

}  // namespace qz
