// The few GL scalar types and constants the system uses, so that portable code
// needs no platform GL header.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
// On 32-bit x86 the callee pops the arguments, so a slot typed without this would unbalance the
// stack.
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

// Enumerants passed by the op functions.
constexpr GLenum kGlTexture2D = 0x0DE1;
constexpr GLenum kGlTextureMagFilter = 0x2800;
// GL's default here needs mipmaps; a texture given only level 0 samples as incomplete until this
// is set to a filter without them.
constexpr GLenum kGlTextureMinFilter = 0x2801;
constexpr GLenum kGlTextureWrapS = 0x2802;
constexpr GLenum kGlTextureWrapT = 0x2803;
// Filter and wrap values are GLint because glTexParameteri takes its value as one.
constexpr GLint kGlNearest = 0x2600;
constexpr GLint kGlLinear = 0x2601;
constexpr GLint kGlClampToEdge = 0x812F;
constexpr GLenum kGlRgb = 0x1907;
constexpr GLenum kGlRgba = 0x1908;
constexpr GLenum kGlRgb16f = 0x881B;
constexpr GLenum kGlRgba16f = 0x881A;
constexpr GLenum kGlSrgb8Alpha8 = 0x8C42;
constexpr GLenum kGlFloat = 0x1406;
constexpr GLenum kGlUnsignedByte = 0x1401;
constexpr GLenum kGlFramebuffer = 0x8D40;
constexpr GLenum kGlColorAttachment0 = 0x8CE0;
// Unit n is this plus n: unit 3 is 0x84C3.
constexpr GLenum kGlTexture0 = 0x84C0;
constexpr GLenum kGlVertexShader = 0x8B31;
constexpr GLenum kGlFragmentShader = 0x8B30;
constexpr GLenum kGlCurrentProgram = 0x8B8D;
constexpr GLenum kGlArrayBuffer = 0x8892;
constexpr GLenum kGlStaticDraw = 0x88E4;
constexpr GLenum kGlCullFace = 0x0B44;
// Four vertices give two triangles, 0-1-2 and 1-2-3, sharing an edge.
constexpr GLenum kGlTriangleStrip = 0x0005;

}  // namespace qz
