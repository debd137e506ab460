// A GL table for the engine target: no driver, but every pointer the
// run-time functions hand over is read or written as GL would.
#include <cstring>
#include <type_traits>

#include "funcs/gl_table.h"
#include "fuzz/fuzz_support.h"

namespace qz::fuzz {
namespace {

// Starts at 1 because GL reserves name 0 for "no object"; textures, buffers, shaders and programs
// all draw from this one counter.
GLuint g_next_name = 1;
// Volatile, so the compiler must keep the reads whose result ends up here.
volatile uint8_t g_sink = 0;

void read_bytes(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  uint8_t x = 0;
  for (size_t i = 0; i < n; ++i) x ^= b[i];
  g_sink = x;
}

// Left undefined: only function pointer types match the specialization below, which takes its
// signature and calling convention from the table entry's own type.
template <class F>
struct Null;
template <class R, class... A>
struct Null<R(QZ_GL_APIENTRY*)(A...)> {
  static R QZ_GL_APIENTRY call(A...) {
    // Zero or a null pointer, depending on R.
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

void QZ_GL_APIENTRY gen_names(GLsizei n, GLuint* names) {
  for (GLsizei i = 0; i < n; ++i) names[i] = g_next_name++;
}
GLuint QZ_GL_APIENTRY create_name(void) { return g_next_name++; }
GLuint QZ_GL_APIENTRY create_shader(GLenum) { return g_next_name++; }
GLint QZ_GL_APIENTRY location(GLuint, const GLchar* name) {
  // Reads the name up to its terminator and never yields -1, GL's "not found"; "iTime" gives 5.
  return GLint(std::strlen(name) % 8);
}
void QZ_GL_APIENTRY shader_source(GLuint, GLsizei count, const GLchar* const* texts,
                                  const GLint* lengths) {
  for (GLsizei i = 0; i < count; ++i) {
    // As in GL, a null length array or a negative length means the text ends at its terminator.
    read_bytes(texts[i], lengths != nullptr && lengths[i] >= 0 ? size_t(lengths[i])
                                                               : std::strlen(texts[i]));
  }
}
void QZ_GL_APIENTRY tex_image(GLenum, GLint, GLint, GLsizei w, GLsizei h, GLint, GLenum format,
                              GLenum type, const void* pixels) {
  // The uploads of the system: 8-bit RGBA from a decoded image.
  if (pixels != nullptr && format == kGlRgba && type == kGlUnsignedByte && w > 0 && h > 0) {
    // Widened before multiplying, so the product is not computed in int; 64 x 64 reads 16384
    // bytes.
    read_bytes(pixels, size_t(w) * size_t(h) * 4);
  }
}
void QZ_GL_APIENTRY draw_buffers(GLsizei n, const GLenum* buffers) {
  read_bytes(buffers, size_t(n) * sizeof(GLenum));
}
void QZ_GL_APIENTRY get_integer(GLenum, GLint* value) { *value = 0; }
// A compile or link status queried here reads as GL_FALSE, and a log length as 0.
void QZ_GL_APIENTRY get_object(GLuint, GLenum, GLint* value) { *value = 0; }
void QZ_GL_APIENTRY get_log(GLuint, GLsizei size, GLsizei* length, GLchar* text) {
  if (length != nullptr) *length = 0;
  // With a size of 0 there is no room even for the terminator.
  if (size > 0) text[0] = 0;
}
const GLubyte* QZ_GL_APIENTRY get_string(GLenum) {
  return reinterpret_cast<const GLubyte*>("");
}

}  // namespace

void install_null_gl() {
// Every entry gets its stub first; the assignments after it replace some, so they must stay below.
#define QZ_NULL(name, ret, params) gl.name = &Null<decltype(GlTable::name)>::call;
  QZ_GL_FUNCS(QZ_NULL)
#undef QZ_NULL
  gl.glGenTextures = gen_names;
  gl.glGenFramebuffers = gen_names;
  gl.glGenVertexArrays = gen_names;
  gl.glGenBuffers = gen_names;
  gl.glCreateProgram = create_name;
  gl.glCreateShader = create_shader;
  gl.glGetUniformLocation = location;
  gl.glGetAttribLocation = location;
  gl.glShaderSource = shader_source;
  gl.glTexImage2D = tex_image;
  gl.glDrawBuffers = draw_buffers;
  gl.glGetIntegerv = get_integer;
  gl.glGetProgramiv = get_object;
  gl.glGetShaderiv = get_object;
  gl.glGetShaderInfoLog = get_log;
  gl.glGetProgramInfoLog = get_log;
  gl.glGetString = get_string;
  // Restarting the names on each install makes an input see the same ones whatever ran before it.
  g_next_name = 1;
}

}  // namespace qz::fuzz
