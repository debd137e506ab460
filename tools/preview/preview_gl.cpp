// The recording GL table of the preview.
#include "tools/preview/preview_gl.h"

#include "funcs/gl_table.h"

namespace qz::preview {
namespace {

// The real entries behind the wrappers, and the delete functions the table
// does not hold.
struct RealGl {
  // These stay null until install_gl_recorder fills them. The wrappers call them without a check,
  // which holds because wrap puts a wrapper into the table only where a real entry was found.
  GLuint(QZ_GL_APIENTRY* create_shader)(GLenum) = nullptr;
  GLuint(QZ_GL_APIENTRY* create_program)() = nullptr;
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
// Not owned: the object set here must outlive its use as the target, or be replaced through
// record_gl_objects_into before it goes.
GlObjects* recording = nullptr;
GlObjectCounts counts;

// The pointer to member picks the list, so one function serves all six kinds of object. The total
// grows even when no build is recording.
void note(std::vector<uint32_t> GlObjects::*list, GLsizei n, const GLuint* names) {
  // GL rejects a negative count and writes no names, and the cast below would turn it into a huge
  // total.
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

// glGenTextures and its kin: the real call, then the names it gave.
using GenNames = void(QZ_GL_APIENTRY*)(GLsizei, GLuint*);
// Both members are template arguments, so each instance is a plain function with GL's own
// signature and can stand in the table.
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
  // The real entry is saved before the slot is overwritten. Wrapping the same slot twice would
  // save the wrapper as the real entry, and its call would then recurse without end.
  real_slot = table_slot;
  if (real_slot != nullptr) table_slot = wrapper;
}

// Shaders and programs have no array form of delete in GL, unlike the kinds that delete_all takes.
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
  // Emptied so that a second release of the same build neither deletes nor counts these names
  // again, since GL may by then have handed them to other objects.
  names.clear();
}

}  // namespace

void install_gl_recorder(void* (*resolver)(std::string_view name)) {
  wrap(gl.glCreateShader, real.create_shader, &create_shader);
  wrap(gl.glCreateProgram, real.create_program, &create_program);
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
  // A vertex array keeps a reference to its buffers, so with the arrays gone first the buffers'
  // memory is not held back by them.
  delete_all(objects.buffers, real.delete_buffers);
}

// Created minus deleted is what still lives by this count. Names made while nothing was recording
// stay in that difference, as release_gl_objects never sees them.
GlObjectCounts gl_object_counts() { return counts; }

}  // namespace qz::preview
