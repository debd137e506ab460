// func_texture: a PNG asset becomes a GL texture when the init program runs
// and is bound on the active unit every frame.
#include "funcs/func_plugins.h"
#include "funcs/gl_table.h"
#include "funcs/kind_func.h"
#include "funcs/png_budget.h"
#include "funcs/png_decode.h"

namespace qz {

namespace {

constexpr uint32_t kInitialPixelBytes = 64 * 64 * 4;

class FuncTexture final : public KindFunc {
 public:
  FuncTexture() : KindFunc("func_texture", OpKind::Texture, 16) {}

  // The asset's bytes are passed in place; the engine keeps them unchanged.
  void emit_init(JitMem& jit, VmContext& ctx, const OpRecord& op, uint8_t*) override {
    std::span<const uint8_t> png = ctx.assets.find(op.asset_a);
    ctx.resources->store(op.index, Resource::make_texture());
    Resource* entry = ctx.resources->entry(op.index);
    jit.call_fn5(fn_address(texture_init), imm(&ctx), imm(entry), imm(png.data()),
                 uint64_t(static_cast<uint32_t>(png.size())), uint64_t(op.flag));
  }
  void emit_frame(JitMem& jit, VmContext& ctx, const OpRecord& op, uint8_t*) override {
    Resource* entry = ctx.resources->entry(op.index);
    jit.call_fn2(fn_address(texture_frame), imm(&ctx), imm(entry));
  }
};

}  // namespace

QZ_SYSV void texture_init(VmContext* ctx, Resource* entry, const uint8_t* data, uint64_t length,
                          uint64_t srgb) {
  // The budgets are checked on the header, before anything is decoded.
  const uint64_t announced = png_checked_pixel_bytes(data, uint32_t(length));
  ctx->resources->charge_gl_objects(announced, 1, "a texture");
  DecodedImage image;
  image.pixels.assign(kInitialPixelBytes, 0);
  loadFromMemoryPNG(image, data, static_cast<uint32_t>(length));
  // Should a decoder read a size the walk did not, the upload is still
  // counted before it is made.
  const uint64_t decoded = uint64_t(image.width) * image.height * 4;
  if (decoded > announced) ctx->resources->charge_gl_bytes(decoded - announced, "a texture");

  GLuint texture = 0;
  gl.glGenTextures(1, &texture);
  gl.glBindTexture(kGlTexture2D, texture);
  GLint internal = srgb == 1 ? GLint(kGlSrgb8Alpha8) : GLint(kGlRgba);
  gl.glTexImage2D(kGlTexture2D, 0, internal, GLsizei(image.width), GLsizei(image.height), 0,
                  kGlRgba, kGlUnsignedByte, image.pixels.data());
  gl.glTexParameteri(kGlTexture2D, kGlTextureMagFilter, kGlNearest);
  gl.glTexParameteri(kGlTexture2D, kGlTextureMinFilter, kGlNearest);
  // An entry that another op took over gets no name; the texture exists anyway.
  if (entry->kind == ResourceKind::Texture) entry->texture = texture;
}

QZ_SYSV void texture_frame(VmContext*, Resource* entry) {
  if (entry->kind != ResourceKind::Texture) return;
  gl.glBindTexture(kGlTexture2D, entry->texture);
}

std::unique_ptr<OpFunc> make_func_texture() { return std::make_unique<FuncTexture>(); }

}  // namespace qz
