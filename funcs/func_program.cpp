// Shader programs and their uniforms: func_program compiles and links a
// program from two source assets when the init program runs and makes it
// current every frame; the uniform ops look their location up once and set
// the value of an expression every frame.
#include <cstring>

#include "common/budgets.h"
#include "common/fatal.h"
#include "common/message_text.h"

#include "funcs/func_plugins.h"
#include "funcs/gl_table.h"
#include "funcs/kind_func.h"

namespace qz {

namespace {

// A source that holds its terminating zero runs to it; one without is
// passed with the asset's length, so GL never reads past the asset.
ShaderSource* shader_source(VmContext& ctx, uint32_t asset_id) {
  std::span<const uint8_t> bytes = ctx.assets.find(asset_id);
  ShaderSource source;
  static const GLchar kEmptySource[1] = {0};
  if (bytes.empty()) {
    // An asset of no bytes is the empty text, never a null pointer.
    source.text = kEmptySource;
    return ctx.keep(source);
  }
  // A driver given megabytes of source can take minutes, or fail inside.
  if (bytes.size() > kMaxShaderSourceBytes) {
    MessageText text;
    text.add("a shader source of ").add(bytes.size()).add(" bytes, more than the limit of ");
    fatal(text.add(kMaxShaderSourceBytes).view());
  }
  source.text = reinterpret_cast<const GLchar*>(bytes.data());
  bool terminated = std::memchr(bytes.data(), 0, bytes.size()) != nullptr;
  source.length = terminated ? -1 : static_cast<GLint>(bytes.size());
  return ctx.keep(source);
}

uint32_t compile_shader(GLenum type, const ShaderSource* source) {
  uint32_t shader = gl.glCreateShader(type);
  gl.glShaderSource(shader, 1, &source->text, source->length < 0 ? nullptr : &source->length);
  gl.glCompileShader(shader);
  return shader;
}

GLuint current_program() {
  GLint program = 0;
  gl.glGetIntegerv(kGlCurrentProgram, &program);
  return static_cast<GLuint>(program);
}

class FuncProgram final : public KindFunc {
 public:
  FuncProgram() : KindFunc("func_program", OpKind::Program, 8) {}
  void emit_init(JitMem& jit, VmContext& ctx, const OpRecord& op, uint8_t* params) override {
    ShaderSource* vertex = shader_source(ctx, op.asset_a);
    ShaderSource* fragment = shader_source(ctx, op.asset_b);
    jit.load_arg(imm(&ctx));
    jit.load_arg(imm(params));
    jit.load_arg(imm(vertex));
    jit.load_arg(imm(fragment));
    jit.call_fn(fn_address(program_init));
  }
  void emit_frame(JitMem& jit, VmContext& ctx, const OpRecord&, uint8_t* params) override {
    jit.load_arg(imm(&ctx));
    jit.load_arg(imm(params));
    jit.call_fn(fn_address(program_frame));
  }
};

// Both uniform kinds locate their uniform the same way in the init program.
class FuncUniform final : public KindFunc {
 public:
  FuncUniform(const char* name, OpKind kind, const void* frame)
      : KindFunc(name, kind, 4), frame_(frame) {}
  void emit_init(JitMem& jit, VmContext& ctx, const OpRecord& op, uint8_t* params) override {
    jit.load_arg(imm(&ctx));
    jit.load_arg(imm(params));
    jit.load_arg(imm(symbol_arg(ctx, op.index)));
    jit.call_fn(fn_address(uniform_locate));
  }
  void emit_frame(JitMem& jit, VmContext& ctx, const OpRecord& op, uint8_t* params) override {
    ExprBytes* value = make_expr_bytes(ctx, op.asset_a);
    jit.load_arg(imm(&ctx));
    jit.load_arg(imm(params));
    jit.load_arg(imm(value));
    jit.call_fn(frame_);
  }

 private:
  const void* frame_;  // the kind's frame implementation
};

}  // namespace

void use_program(uint32_t program) {
  gl.glUseProgram(program);
  GLint location = gl.glGetUniformLocation(program, "iTime");
  gl.glProgramUniform1f(program, location, 0.0f);
  gl.glBindFragDataLocation(program, 0, "co");
}

QZ_SYSV void program_init(VmContext* ctx, uint8_t* params, const ShaderSource* vertex,
                          const ShaderSource* fragment) {
  // Two shaders and the program, at what a driver spends on them.
  ctx->resources->charge_gl_objects(kGlProgramBytes, 3, "a shader program");
  ProgramRecord record;
  record.vertex_shader = compile_shader(kGlVertexShader, vertex);
  record.fragment_shader = compile_shader(kGlFragmentShader, fragment);
  record.program = gl.glCreateProgram();
  gl.glAttachShader(record.program, record.vertex_shader);
  gl.glAttachShader(record.program, record.fragment_shader);
  gl.glLinkProgram(record.program);
  // A second run replaces the address; the older record stays alive.
  store_area(params, ctx->keep(record));
  use_program(record.program);
}

QZ_SYSV void program_frame(VmContext*, uint8_t* params) {
  const ProgramRecord* record = load_area<const ProgramRecord*>(params);
  // Without an init run there is no program to use.
  if (record == nullptr) return;
  use_program(record->program);
}

QZ_SYSV void uniform_locate(VmContext*, uint8_t* params, const char* name) {
  store_area<GLint>(params, gl.glGetUniformLocation(current_program(), name));
}

QZ_SYSV void uniformfloat_frame(VmContext* ctx, uint8_t* params, const ExprBytes* value) {
  GLint location = load_area<GLint>(params);
  GLuint program = current_program();
  float v = param_float(ctx, value);
  gl.glProgramUniform1f(program, location, v);
}

QZ_SYSV void uniformint_frame(VmContext* ctx, uint8_t* params, const ExprBytes* value) {
  GLint location = load_area<GLint>(params);
  GLuint program = current_program();
  uint32_t v = param_int(ctx, value);
  gl.glProgramUniform1i(program, location, static_cast<GLint>(v));
}

std::unique_ptr<OpFunc> make_func_program() { return std::make_unique<FuncProgram>(); }
std::unique_ptr<OpFunc> make_func_uniformfloat() {
  return std::make_unique<FuncUniform>("func_uniformfloat", OpKind::UniformFloat,
                                       fn_address(uniformfloat_frame));
}
std::unique_ptr<OpFunc> make_func_uniformint() {
  return std::make_unique<FuncUniform>("func_uniformint", OpKind::UniformInt,
                                       fn_address(uniformint_frame));
}

}  // namespace qz
