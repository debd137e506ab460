// The recording GL table of the preview.
#include "tools/preview/preview_gl.h"

#include "funcs/gl_table.h"

namespace qz::preview {
namespace {

constexpr GLenum kGlCompileStatus = 0x8B81;
constexpr GLenum kGlLinkStatus = 0x8B82;
constexpr GLenum kGlInfoLogLength = 0x8B84;

// The real entries behind the wrappers, and the delete functions the table
// does not hold.
struct RealGl {
  GLuint(QZ_GL_APIENTRY* create_shader)(GLenum) = nullptr;
  GLuint(QZ_GL_APIENTRY* create_program)() = nullptr;
  void(QZ_GL_APIENTRY* shader_source)(GLuint, GLsizei, const GLchar* const*, const GLint*) =
      nullptr;
  void(QZ_GL_APIENTRY* gen_textures)(GLsizei, GLuint*) = nullptr;
  void(QZ_GL_APIENTRY* gen_framebuffers)(GLsizei, GLuint*) = nullptr;
  void(QZ_GL_APIENTRY* gen_buffers)(GLsizei, GLuint*) = nullptr;
  void(QZ_GL_APIENTRY* gen_vertex_arrays)(GLsizei, GLuint*) = nullptr;
  void(QZ_GL_APIENTRY* delete_shader)(GLuint) = nullptr;
  void(QZ_GL_APIENTRY* delete_program)(GLuint) = nullptr;
  void(QZ_GL_APIENTRY* delete_textures)(GLsizei, const GLuint*) = nullptr;
  void(QZ_GL_APIENTRY* delete_framebuffers)(GLsizei, const GLuint*) = nullptr;
  void(QZ_GL_APIENTRY* delete_buffers)(GLsizei, const GLuint*) = nullptr;
  void(QZ_GL_APIENTRY* delete_vertex_arrays)(GLsizei, const GLuint*) = nullptr;
};

// The GL context is the main thread's alone, and so is this state.
RealGl real;
GlObjects* recording = nullptr;
GlObjectCounts counts;

void note(std::vector<uint32_t> GlObjects::*list, GLsizei n, const GLuint* names) {
  if (n <= 0) return;
  counts.created += uint64_t(n);
  if (recording != nullptr) (recording->*list).insert((recording->*list).end(), names, names + n);
}

GLuint QZ_GL_APIENTRY create_shader(GLenum type) {
  GLuint name = real.create_shader(type);
  note(&GlObjects::shaders, 1, &name);
  return name;
}

GLuint QZ_GL_APIENTRY create_program() {
  GLuint name = real.create_program();
  note(&GlObjects::programs, 1, &name);
  return name;
}

void QZ_GL_APIENTRY shader_source(GLuint shader, GLsizei count, const GLchar* const* strings,
                                  const GLint* lengths) {
  if (recording != nullptr && count > 0 && strings != nullptr)
    recording->sources[shader] = strings[0];
  real.shader_source(shader, count, strings, lengths);
}

// glGenTextures and its kin: the real call, then the names it gave.
using GenNames = void(QZ_GL_APIENTRY*)(GLsizei, GLuint*);
template <GenNames RealGl::*Real, std::vector<uint32_t> GlObjects::*List>
void QZ_GL_APIENTRY gen_names(GLsizei n, GLuint* names) {
  (real.*Real)(n, names);
  note(List, n, names);
}

template <class F>
void resolve(F& slot, void* (*resolver)(std::string_view), std::string_view name) {
  slot = reinterpret_cast<F>(resolver(name));
}

// Swaps the table's entry for the wrapper and keeps the real one.
template <class F>
void wrap(F& table_slot, F& real_slot, F wrapper) {
  real_slot = table_slot;
  if (real_slot != nullptr) table_slot = wrapper;
}

void delete_each(std::vector<uint32_t>& names, void(QZ_GL_APIENTRY* destroy)(GLuint)) {
  if (destroy != nullptr)
    for (uint32_t name : names) destroy(name);
  counts.deleted += names.size();
  names.clear();
}

void delete_all(std::vector<uint32_t>& names,
                void(QZ_GL_APIENTRY* destroy)(GLsizei, const GLuint*)) {
  if (destroy != nullptr && !names.empty()) destroy(GLsizei(names.size()), names.data());
  counts.deleted += names.size();
  names.clear();
}

std::string info_log(GLuint name, bool program) {
  GLint length = 0;
  (program ? gl.glGetProgramiv : gl.glGetShaderiv)(name, kGlInfoLogLength, &length);
  if (length <= 0) return "";
  std::string log(size_t(length), '\0');
  GLsizei written = 0;
  (program ? gl.glGetProgramInfoLog : gl.glGetShaderInfoLog)(name, length, &written, log.data());
  log.resize(written > 0 ? size_t(written) : 0);
  return log;
}

// The line number of a driver's log line: "0:12(5): ..." (Mesa) or
// "0(12) : ..." (others); 0 when the line has none. `rest` is what follows it.
uint64_t log_line_number(std::string_view line, std::string_view& rest) {
  size_t i = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  if (i == 0 || i >= line.size() || (line[i] != ':' && line[i] != '(')) return 0;
  char close = line[i] == '(' ? ')' : '(';
  size_t start = ++i;
  uint64_t number = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9' && number < 100000000)
    number = number * 10 + uint64_t(line[i++] - '0');
  if (i == start || i >= line.size() || line[i] != close) return 0;
  size_t colon = line.find(':', i);
  if (colon == std::string_view::npos) return 0;
  rest = line.substr(colon + 1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  return number;
}

}  // namespace

void install_gl_recorder(void* (*resolver)(std::string_view name)) {
  wrap(gl.glCreateShader, real.create_shader, &create_shader);
  wrap(gl.glCreateProgram, real.create_program, &create_program);
  wrap(gl.glShaderSource, real.shader_source, &shader_source);
  wrap(gl.glGenTextures, real.gen_textures,
       &gen_names<&RealGl::gen_textures, &GlObjects::textures>);
  wrap(gl.glGenFramebuffers, real.gen_framebuffers,
       &gen_names<&RealGl::gen_framebuffers, &GlObjects::framebuffers>);
  wrap(gl.glGenBuffers, real.gen_buffers, &gen_names<&RealGl::gen_buffers, &GlObjects::buffers>);
  wrap(gl.glGenVertexArrays, real.gen_vertex_arrays,
       &gen_names<&RealGl::gen_vertex_arrays, &GlObjects::vertex_arrays>);
  resolve(real.delete_shader, resolver, "glDeleteShader");
  resolve(real.delete_program, resolver, "glDeleteProgram");
  resolve(real.delete_textures, resolver, "glDeleteTextures");
  resolve(real.delete_framebuffers, resolver, "glDeleteFramebuffers");
  resolve(real.delete_buffers, resolver, "glDeleteBuffers");
  resolve(real.delete_vertex_arrays, resolver, "glDeleteVertexArrays");
}

void record_gl_objects_into(GlObjects* objects) { recording = objects; }

void release_gl_objects(GlObjects& objects) {
  // Programs before their shaders, framebuffers before their textures.
  delete_each(objects.programs, real.delete_program);
  delete_each(objects.shaders, real.delete_shader);
  delete_all(objects.framebuffers, real.delete_framebuffers);
  delete_all(objects.textures, real.delete_textures);
  delete_all(objects.vertex_arrays, real.delete_vertex_arrays);
  delete_all(objects.buffers, real.delete_buffers);
  objects.sources.clear();
}

GlObjectCounts gl_object_counts() { return counts; }

std::vector<GlProblem> check_gl_objects(const GlObjects& objects) {
  std::vector<GlProblem> problems;
  for (uint32_t shader : objects.shaders) {
    GLint ok = 0;
    gl.glGetShaderiv(shader, kGlCompileStatus, &ok);
    if (ok) continue;
    auto source = objects.sources.find(shader);
    problems.push_back(
        {false, source == objects.sources.end() ? nullptr : source->second, info_log(shader, false)});
  }
  // A program whose shader failed fails to link as well; its log adds nothing.
  if (!problems.empty()) return problems;
  for (uint32_t program : objects.programs) {
    GLint ok = 0;
    gl.glGetProgramiv(program, kGlLinkStatus, &ok);
    if (!ok) problems.push_back({true, nullptr, info_log(program, true)});
  }
  return problems;
}

std::string locate_log(std::string_view file, std::string_view log) {
  std::string out;
  while (!log.empty()) {
    size_t end = log.find('\n');
    std::string_view line = log.substr(0, end);
    log = end == std::string_view::npos ? std::string_view{} : log.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.remove_suffix(1);
    if (line.empty()) continue;
    std::string_view rest;
    uint64_t number = log_line_number(line, rest);
    out += file;
    out += number > 0 ? ":" + std::to_string(number) + ": " + std::string(rest)
                      : ": " + std::string(line);
    out += '\n';
  }
  return out;
}

}  // namespace qz::preview
