// The 41 OpenGL entry points through which every GL call of the system goes,
// written once as a list; the enumeration, the typed slots and the names are
// generated from it. Filled once by the shell after its context is current.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "funcs/gl_types.h"

namespace qz {

//   X(name, return type, parameter list) in table order
#define QZ_GL_FUNCS(X)                                                                     \
  X(glGetError, GLenum, (void))                                                            \
  X(glClearColor, void, (GLfloat, GLfloat, GLfloat, GLfloat))                              \
  X(glClear, void, (GLbitfield))                                                           \
  X(glShaderSource, void, (GLuint, GLsizei, const GLchar* const*, const GLint*))           \
  X(glCompileShader, void, (GLuint))                                                       \
  X(glCreateProgram, GLuint, (void))                                                       \
  X(glAttachShader, void, (GLuint, GLuint))                                                \
  X(glLinkProgram, void, (GLuint))                                                         \
  X(glUseProgram, void, (GLuint))                                                          \
  X(glGetProgramiv, void, (GLuint, GLenum, GLint*))                                        \
  X(glGetUniformLocation, GLint, (GLuint, const GLchar*))                                  \
  X(glProgramUniform1f, void, (GLuint, GLint, GLfloat))                                    \
  X(glProgramUniform1i, void, (GLuint, GLint, GLint))                                      \
  X(glBindFragDataLocation, void, (GLuint, GLuint, const GLchar*))                         \
  X(glCreateShader, GLuint, (GLenum))                                                      \
  X(glGenTextures, void, (GLsizei, GLuint*))                                               \
  X(glBindTexture, void, (GLenum, GLuint))                                                 \
  X(glTexImage2D, void,                                                                    \
    (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*))          \
  X(glTexParameteri, void, (GLenum, GLenum, GLint))                                        \
  X(glGenVertexArrays, void, (GLsizei, GLuint*))                                           \
  X(glBindVertexArray, void, (GLuint))                                                     \
  X(glGenBuffers, void, (GLsizei, GLuint*))                                                \
  X(glBindBuffer, void, (GLenum, GLuint))                                                  \
  X(glBufferData, void, (GLenum, GLsizeiptr, const void*, GLenum))                         \
  X(glDisable, void, (GLenum))                                                             \
  X(glEnableVertexAttribArray, void, (GLuint))                                             \
  X(glVertexAttribPointer, void, (GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)) \
  X(glDrawArrays, void, (GLenum, GLint, GLsizei))                                          \
  X(glGetAttribLocation, GLint, (GLuint, const GLchar*))                                   \
  X(glActiveTexture, void, (GLenum))                                                       \
  X(glBindFramebuffer, void, (GLenum, GLuint))                                             \
  X(glDrawBuffers, void, (GLsizei, const GLenum*))                                         \
  X(glViewport, void, (GLint, GLint, GLsizei, GLsizei))                                    \
  X(glFramebufferTexture2D, void, (GLenum, GLenum, GLenum, GLuint, GLint))                 \
  X(glGenFramebuffers, void, (GLsizei, GLuint*))                                           \
  X(glGetShaderiv, void, (GLuint, GLenum, GLint*))                                         \
  X(glGetShaderInfoLog, void, (GLuint, GLsizei, GLsizei*, GLchar*))                        \
  X(glGetProgramInfoLog, void, (GLuint, GLsizei, GLsizei*, GLchar*))                       \
  X(glGetIntegerv, void, (GLenum, GLint*))                                                 \
  X(glGetString, const GLubyte*, (GLenum))                                                 \
  X(glCheckFramebufferStatus, GLenum, (GLenum))

enum class GlFunc : uint8_t {
#define QZ_GL_ENUM(name, ret, params) name,
  QZ_GL_FUNCS(QZ_GL_ENUM)
#undef QZ_GL_ENUM
};

#define QZ_GL_COUNT(name, ret, params) +1
constexpr size_t kGlTableSize = 0 QZ_GL_FUNCS(QZ_GL_COUNT);
#undef QZ_GL_COUNT
static_assert(kGlTableSize == 41);

// One typed slot per function, in table order; null until resolved. GL calls
// use the platform's own calling convention (APIENTRY).
struct GlTable {
#define QZ_GL_SLOT(name, ret, params) ret(QZ_GL_APIENTRY* name) params = nullptr;
  QZ_GL_FUNCS(QZ_GL_SLOT)
#undef QZ_GL_SLOT
};
static_assert(sizeof(GlTable) == kGlTableSize * sizeof(void*));

// The process-wide table.
extern GlTable gl;

// The name of entry `f` ("glClearColor").
std::string_view gl_name(GlFunc f);

// The order in which the shell resolves the table: glClearColor, glClear,
// glShaderSource, glGetError, then the rest in table order.
extern const std::array<GlFunc, kGlTableSize> kGlResolveOrder;

// Stores `address` in entry `f`, whatever it is.
void set_gl_entry(GlFunc f, void* address);

// Finds one function's address, possibly null; the platform's resolver.
// Names longer than 255 bytes resolve to null.
void* resolve_gl(std::string_view name);

// The GL context creator's own lookup (SDL_GL_GetProcAddress,
// eglGetProcAddress), asked first by resolve_gl where the platform has one;
// the GL library's exports answer what it does not. Null removes it.
void set_context_resolver(void* (*resolver)(const char* name));

// Resolves all 41 entries in kGlResolveOrder through `resolver`.
void fill_gl_table(void* (*resolver)(std::string_view name));

}  // namespace qz
