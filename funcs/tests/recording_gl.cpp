/*
 * Stands in for a GL driver by writing each call through the table as a line of text in one shared
 * log. A template builds the plain entries from their function types, and hand-written functions
 * replace those that must return a name or location, fill an output or show the data behind a
 * pointer. Names, the current program and uniform locations live in globals, so results depend on
 * the calls made since the last install_recording_gl.
 */
#include "funcs/tests/recording_gl.h"

#include <cstdio>
#include <map>
#include <string>
#include <type_traits>
#include <utility>

#include "funcs/gl_table.h"

namespace qz::test {

namespace {

std::vector<std::string> g_log;
std::vector<uint8_t> g_pixels;
// One counter serves all kinds of object, so a texture and a shader never share a name; 0 stays
// free as GL's "no object".
GLuint g_next_name = 1;
GLuint g_current_program = 0;
// The map's size is the next location, so numbering runs on across programs: "a" in program 1 gets
// 0, then "a" in program 2 gets 1.
std::map<std::pair<GLuint, std::string>, GLint> g_locations;

// Being an exact non-template match, this overload wins over the template below, which would log
// strings as "ptr".
std::string format_arg(const char* text) {
  return text == nullptr ? "null" : "\"" + std::string(text) + "\"";
}
std::string format_arg(float value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", double(value));
  return buffer;
}
template <class T>
std::string format_arg(T value) {
  // Addresses differ between runs, so only null or not null is logged.
  if constexpr (std::is_pointer_v<T>) {
    return value == nullptr ? "null" : "ptr";
  } else {
    return std::to_string(value);
  }
}

template <class... A>
void record(const char* name, A... args) {
  std::string line = std::string(name) + "(";
  bool first = true;
  ((line += (first ? "" : ", ") + format_arg(args), first = false), ...);
  g_log.push_back(line + ")");
}

// Every entry's default: log the call, return a zero of its type.
template <size_t I, class F>
struct Recorder;
template <size_t I, class R, class... A>
struct Recorder<I, R (*)(A...)> {
  static R call(A... args) {
    record(std::string(gl_name(static_cast<GlFunc>(I))).c_str(), args...);
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

std::string name_list(GLsizei n, const GLuint* names) {
  std::string s = "[";
  for (GLsizei i = 0; i < n; ++i) s += (i ? ", " : "") + std::to_string(names[i]);
  return s + "]";
}

// With the counter at 1, n = 2 writes 1 and 2 and logs "-> [1, 2]".
void gen_names(const char* name, GLsizei n, GLuint* out) {
  for (GLsizei i = 0; i < n; ++i) out[i] = g_next_name++;
  g_log.push_back(std::string(name) + "(" + std::to_string(n) + ") -> " + name_list(n, out));
}

void rec_gen_textures(GLsizei n, GLuint* out) { gen_names("glGenTextures", n, out); }
void rec_gen_framebuffers(GLsizei n, GLuint* out) { gen_names("glGenFramebuffers", n, out); }
void rec_gen_vertex_arrays(GLsizei n, GLuint* out) { gen_names("glGenVertexArrays", n, out); }
void rec_gen_buffers(GLsizei n, GLuint* out) { gen_names("glGenBuffers", n, out); }

GLuint rec_create_shader(GLenum type) {
  GLuint name = g_next_name++;
  record("glCreateShader", type);
  // Extends the line that record has just pushed, so nothing may log in between.
  g_log.back() += " -> " + std::to_string(name);
  return name;
}

GLuint rec_create_program() {
  GLuint name = g_next_name++;
  g_log.push_back("glCreateProgram() -> " + std::to_string(name));
  return name;
}

void rec_use_program(GLuint program) {
  g_current_program = program;
  record("glUseProgram", program);
}

GLint rec_get_uniform_location(GLuint program, const GLchar* name) {
  auto key = std::make_pair(program, std::string(name));
  GLint location = -1;
  if (program != 0) {
    auto found = g_locations.find(key);
    // The size is read before the emplace, which leaves a known key unchanged. Program 0 skips
    // this and answers -1.
    location = found != g_locations.end() ? found->second : GLint(g_locations.size());
    g_locations.emplace(key, location);
  }
  record("glGetUniformLocation", program, name);
  g_log.back() += " -> " + std::to_string(location);
  return location;
}

void rec_get_integerv(GLenum pname, GLint* out) {
  *out = pname == kGlCurrentProgram ? GLint(g_current_program) : 0;
  record("glGetIntegerv", pname);
  g_log.back() += " -> " + std::to_string(*out);
}

// The source as GL would read it: to its zero byte, or `length` bytes.
void rec_shader_source(GLuint shader, GLsizei count, const GLchar* const* strings,
                       const GLint* lengths) {
  std::string line = "glShaderSource(" + std::to_string(shader) + ", " + std::to_string(count);
  for (GLsizei i = 0; i < count; ++i) {
    std::string text =
        lengths == nullptr ? std::string(strings[i]) : std::string(strings[i], size_t(lengths[i]));
    line += ", \"" + text + "\"";
  }
  line += lengths == nullptr ? ", null)" : ", lengths)";
  g_log.push_back(line);
}

void rec_draw_buffers(GLsizei n, const GLenum* list) {
  g_log.push_back("glDrawBuffers(" + std::to_string(n) + ", " + name_list(n, list) + ")");
}

// Reads data as floats whatever the target, so size 16 logs four values.
void rec_buffer_data(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
  std::string values;
  const float* f = static_cast<const float*>(data);
  for (GLsizeiptr i = 0; i < size / GLsizeiptr(sizeof(float)); ++i) {
    values += (i ? " " : "") + format_arg(f[i]);
  }
  g_log.push_back("glBufferData(" + std::to_string(target) + ", " + std::to_string(size) + ", [" +
                  values + "], " + std::to_string(usage) + ")");
}

void rec_tex_image(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border,
                   GLenum format, GLenum type, const void* pixels) {
  g_pixels.clear();
  if (pixels != nullptr) {
    const uint8_t* p = static_cast<const uint8_t*>(pixels);
    // Copies the pixels, since the caller may free them after the call. It takes four bytes per
    // pixel whatever format and type say: 2 x 3 reads 24 bytes.
    g_pixels.assign(p, p + size_t(w) * size_t(h) * 4);
  }
  record("glTexImage2D", target, level, internal, w, h, border, format, type, pixels);
}

}  // namespace

// The macro fills every entry first; the specific recorders must come after it or they would be
// overwritten. The pixels of the last image survive a reinstall.
void install_recording_gl() {
#define QZ_INSTALL(name, ret, params) \
  gl.name = &Recorder<size_t(GlFunc::name), decltype(GlTable::name)>::call;
  QZ_GL_FUNCS(QZ_INSTALL)
#undef QZ_INSTALL
  gl.glGenTextures = rec_gen_textures;
  gl.glGenFramebuffers = rec_gen_framebuffers;
  gl.glGenVertexArrays = rec_gen_vertex_arrays;
  gl.glGenBuffers = rec_gen_buffers;
  gl.glCreateShader = rec_create_shader;
  gl.glCreateProgram = rec_create_program;
  gl.glUseProgram = rec_use_program;
  gl.glGetUniformLocation = rec_get_uniform_location;
  gl.glGetIntegerv = rec_get_integerv;
  gl.glShaderSource = rec_shader_source;
  gl.glDrawBuffers = rec_draw_buffers;
  gl.glBufferData = rec_buffer_data;
  gl.glTexImage2D = rec_tex_image;
  g_next_name = 1;
  g_current_program = 0;
  g_locations.clear();
  clear_gl_log();
}

// Refers to the live log, which later calls extend; copy it to keep a snapshot.
std::vector<std::string>& gl_log() { return g_log; }
void clear_gl_log() { g_log.clear(); }
const std::vector<uint8_t>& last_tex_image() { return g_pixels; }

// Must match record's separators exactly, as in "glUseProgram(3)". int64_t holds every GLuint and
// negative GLint unchanged.
std::string gl_call(const char* name, std::initializer_list<int64_t> args) {
  std::string line = std::string(name) + "(";
  bool first = true;
  for (int64_t a : args) {
    line += (first ? "" : ", ") + std::to_string(a);
    first = false;
  }
  return line + ")";
}

}  // namespace qz::test
