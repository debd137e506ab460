// Render targets: func_framebuffer creates an off-screen framebuffer with up
// to four colour textures when the init program runs and binds it every
// frame; func_bindframebuffer binds such a framebuffer or the screen.
#include "common/convert.h"
#include "espresso/variable_table.h"
#include "funcs/func_plugins.h"
#include "funcs/gl_table.h"
#include "funcs/kind_func.h"

namespace qz {

namespace {

constexpr GLenum kDrawBuffers[4] = {kGlColorAttachment0, kGlColorAttachment0 + 1,
                                    kGlColorAttachment0 + 2, kGlColorAttachment0 + 3};

enum AttachmentFormat : uint8_t { kEndOfList = 0, kRgb16f = 1, kRgba16f = 2, kNoStorage = 3 };

uint8_t attachment_count(const std::array<uint32_t, 4>& formats) {
  uint8_t count = 0;
  while (count < 4 && formats[count] != kEndOfList) ++count;
  return count;
}

// A size expression as pixels: truncated, its low 16 bits kept.
uint16_t size_param(VmContext* ctx, const ExprBytes* expr) {
  return static_cast<uint16_t>(trunc_to_i32(param_float(ctx, expr)));
}

// One attachment's texture: storage by its code, linear filtering, edges
// clamped, attached at colour attachment i.
void make_attachment(const FramebufferData& fb, int i, uint8_t code) {
  gl.glBindTexture(kGlTexture2D, fb.textures[i]);
  if (code == kRgba16f) {
    gl.glTexImage2D(kGlTexture2D, 0, kGlRgba16f, fb.width, fb.height, 0, kGlRgba, kGlFloat,
                    nullptr);
  } else if (code == kRgb16f) {
    gl.glTexImage2D(kGlTexture2D, 0, kGlRgb16f, fb.width, fb.height, 0, kGlRgb, kGlFloat, nullptr);
  }
  gl.glTexParameteri(kGlTexture2D, kGlTextureMinFilter, kGlLinear);
  gl.glTexParameteri(kGlTexture2D, kGlTextureMagFilter, kGlLinear);
  gl.glTexParameteri(kGlTexture2D, kGlTextureWrapS, kGlClampToEdge);
  gl.glTexParameteri(kGlTexture2D, kGlTextureWrapT, kGlClampToEdge);
  gl.glFramebufferTexture2D(kGlFramebuffer, kGlColorAttachment0 + i, kGlTexture2D, fb.textures[i],
                            0);
}

void bind_offscreen(const FramebufferData& fb) {
  gl.glBindFramebuffer(kGlFramebuffer, fb.framebuffer);
  gl.glDrawBuffers(fb.count, kDrawBuffers);
  gl.glViewport(0, 0, fb.width, fb.height);
}

class FuncFramebuffer final : public KindFunc {
 public:
  FuncFramebuffer() : KindFunc("func_framebuffer", OpKind::Framebuffer, 4) {}

  // The entry is reset here, at compile time, so that the later of two ops
  // on one index decides its kind before anything runs.
  void emit_init(JitMem& jit, VmContext& ctx, const OpRecord& op, uint8_t* params) override {
    ExprBytes* width = make_expr_bytes(ctx, op.asset_a);
    ExprBytes* height = make_expr_bytes(ctx, op.asset_b);
    uint64_t packed = pack_attachments(op.formats);
    ctx.resources->store(op.index, Resource::make_framebuffer());
    Resource* entry = ctx.resources->entry(op.index);
    jit.call_aligned(fn_address(framebuffer_init),
                     {imm(&ctx), imm(params), imm(entry), imm(width), imm(height), packed});
  }
  void emit_frame(JitMem& jit, VmContext& ctx, const OpRecord& op, uint8_t*) override {
    Resource* entry = ctx.resources->entry(op.index);
    jit.call_fn2(fn_address(framebuffer_frame), imm(&ctx), imm(entry));
  }
};

class FuncBindFramebuffer final : public KindFunc {
 public:
  FuncBindFramebuffer() : KindFunc("func_bindframebuffer", OpKind::BindFramebuffer, 0) {}

  // The index is checked for the screen as well, although it goes unused.
  void emit_frame(JitMem& jit, VmContext& ctx, const OpRecord& op, uint8_t*) override {
    Resource* entry = ctx.resources->entry(op.index);
    jit.call_aligned(fn_address(bindframebuffer_frame), {imm(&ctx), uint64_t(op.flag), imm(entry)});
  }
};

}  // namespace

namespace {

// Bytes of one attachment's storage per pixel: half floats.
uint64_t texel_bytes(uint8_t code) { return code == kRgba16f ? 8 : code == kRgb16f ? 6 : 0; }

}  // namespace

uint64_t pack_attachments(const std::array<uint32_t, 4>& formats) {
  uint64_t packed = uint64_t(attachment_count(formats)) << 56;
  for (int i = 0; i < 4; ++i) packed |= uint64_t(formats[i] & 0xFF) << (48 - 8 * i);
  return packed;
}

QZ_SYSV void framebuffer_init(VmContext* ctx, uint8_t*, Resource* entry, const ExprBytes* width,
                              const ExprBytes* height, uint64_t packed) {
  if (entry->kind != ResourceKind::Framebuffer) return;
  FramebufferData& fb = entry->framebuffer;
  fb.width = size_param(ctx, width);
  fb.height = size_param(ctx, height);
  fb.count = static_cast<uint8_t>(packed >> 56);
  // The count comes from our own compile step; a word with more than four
  // would index past the texture array.
  if (fb.count > 4) fb.count = 4;
  uint64_t bytes = 0;
  for (int i = 0; i < fb.count; ++i) {
    bytes += uint64_t(fb.width) * fb.height * texel_bytes(uint8_t(packed >> (48 - 8 * i)));
  }
  // The framebuffer object and its attachments.
  ctx->resources->charge_gl_objects(bytes, 1u + fb.count, "a framebuffer");

  gl.glGenFramebuffers(1, &fb.framebuffer);
  gl.glBindFramebuffer(kGlFramebuffer, fb.framebuffer);
  gl.glGenTextures(fb.count, fb.textures.data());
  for (int i = 0; i < fb.count; ++i) make_attachment(fb, i, uint8_t(packed >> (48 - 8 * i)));
  gl.glDrawBuffers(fb.count, kDrawBuffers);
  gl.glBindFramebuffer(kGlFramebuffer, 0);
}

QZ_SYSV void framebuffer_frame(VmContext*, Resource* entry) {
  if (entry->kind != ResourceKind::Framebuffer) return;
  bind_offscreen(entry->framebuffer);
}

QZ_SYSV void bindframebuffer_frame(VmContext* ctx, uint64_t screen, Resource* entry) {
  if (screen == 1) {
    // The shell publishes the drawable area every frame; before its first
    // frame the defaults stand in.
    const VariableTable& vars = ctx->variables;
    GLint x = trunc_to_i32(vars.get_float(kViewportX, 0.0f));
    GLint y = trunc_to_i32(vars.get_float(kViewportY, 0.0f));
    GLint w = trunc_to_i32(vars.get_float(kViewportW, 800.0f));
    GLint h = trunc_to_i32(vars.get_float(kViewportH, 600.0f));
    gl.glBindFramebuffer(kGlFramebuffer, 0);
    gl.glViewport(x, y, w, h);
    return;
  }
  framebuffer_frame(ctx, entry);  // an off-screen target binds as its own op does
}

std::unique_ptr<OpFunc> make_func_framebuffer() { return std::make_unique<FuncFramebuffer>(); }
std::unique_ptr<OpFunc> make_func_bindframebuffer() {
  return std::make_unique<FuncBindFramebuffer>();
}

}  // namespace qz
