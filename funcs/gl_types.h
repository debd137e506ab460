// The few GL scalar types and constants the system uses, so that portable code
// needs no platform GL header.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define QZ_GL_APIENTRY __stdcall
#else
#define QZ_GL_APIENTRY
#endif

namespace qz {

using GLenum = uint32_t;
using GLbitfield = uint32_t;
using GLuint = uint32_t;
using GLint = int32_t;
using GLsizei = int32_t;
using GLfloat = float;
using GLchar = char;
using GLubyte = uint8_t;
using GLboolean = uint8_t;
using GLsizeiptr = ptrdiff_t;

}  // namespace qz
