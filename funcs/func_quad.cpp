// func_quad: the one draw of the system, a quad that covers the whole of
// normalised device coordinates, drawn as a triangle strip.
#include <cstring>

#include "funcs/func_plugins.h"
#include "funcs/gl_table.h"
#include "funcs/kind_func.h"

namespace qz {

namespace {

constexpr float kQuadVertices[8] = {-1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, -1.0f};

class FuncQuad final : public KindFunc {
 public:
  FuncQuad() : KindFunc("func_quad", OpKind::Quad, 8) {}
  void emit_init(JitMem& jit, VmContext& ctx, const OpRecord&, uint8_t* params) override {
    jit.load_arg(imm(&ctx));
    jit.load_arg(imm(params));
    jit.call_fn(fn_address(quad_init));
  }
  void emit_frame(JitMem& jit, VmContext& ctx, const OpRecord&, uint8_t* params) override {
    jit.load_arg(imm(&ctx));
    jit.load_arg(imm(params));
    jit.call_fn(fn_address(quad_frame));
  }
};

}  // namespace

QZ_SYSV void quad_init(VmContext* ctx, uint8_t* params) {
  ctx->resources->charge_gl_objects(0, 2, "a quad");  // its vertex array and buffer
  QuadRecord record;
  std::memcpy(record.vertices, kQuadVertices, sizeof kQuadVertices);
  gl.glGenVertexArrays(1, &record.vertex_array);
  gl.glBindVertexArray(record.vertex_array);
  gl.glGenBuffers(1, &record.buffer);
  gl.glBindBuffer(kGlArrayBuffer, record.buffer);
  gl.glBufferData(kGlArrayBuffer, sizeof kQuadVertices, kQuadVertices, kGlStaticDraw);
  // The area's 8 bytes take the record's address.
  store_area(params, ctx->keep(record));
}

QZ_SYSV void quad_frame(VmContext*, uint8_t* params) {
  const QuadRecord* record = load_area<const QuadRecord*>(params);
  // Without an init run there is nothing to draw with.
  if (record == nullptr) return;
  gl.glDisable(kGlCullFace);
  gl.glBindVertexArray(record->vertex_array);
  gl.glEnableVertexAttribArray(0);
  gl.glBindBuffer(kGlArrayBuffer, record->buffer);
  gl.glVertexAttribPointer(0, 2, kGlFloat, 0, 0, nullptr);
  gl.glDrawArrays(kGlTriangleStrip, 0, 4);
}

std::unique_ptr<OpFunc> make_func_quad() { return std::make_unique<FuncQuad>(); }

}  // namespace qz
