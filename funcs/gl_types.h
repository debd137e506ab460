// The few GL scalar types and the GL enumerants that the system and its tools
// use, each named once here, so that portable code needs no platform GL
// header.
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
constexpr GLenum kGlTextureMinFilter = 0x2801;
constexpr GLenum kGlTextureWrapS = 0x2802;
constexpr GLenum kGlTextureWrapT = 0x2803;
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
constexpr GLenum kGlRenderbuffer = 0x8D41;
constexpr GLenum kGlRgba8 = 0x8058;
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

// Enumerants of the show's loop and of the tools alone: the backdrop's
// clear, the off-screen read-back, the driver's reports on shaders and
// uniforms, timer queries and the preview's overlay. The show's ops never
// ask the driver anything.
constexpr GLbitfield kGlColorBufferBit = 0x00004000;
constexpr GLenum kGlTriangles = 0x0004;
constexpr GLenum kGlSrcAlpha = 0x0302;
constexpr GLenum kGlOneMinusSrcAlpha = 0x0303;
constexpr GLenum kGlBack = 0x0405;
constexpr GLenum kGlDepthTest = 0x0B71;
constexpr GLenum kGlViewport = 0x0BA2;
constexpr GLenum kGlBlend = 0x0BE2;
constexpr GLenum kGlReadBuffer = 0x0C02;
constexpr GLenum kGlScissorTest = 0x0C11;
constexpr GLenum kGlPackAlignment = 0x0D05;
constexpr GLenum kGlInt = 0x1404;
constexpr GLenum kGlBlendDstRgb = 0x80C8;
constexpr GLenum kGlBlendSrcRgb = 0x80C9;
constexpr GLenum kGlBlendDstAlpha = 0x80CA;
constexpr GLenum kGlBlendSrcAlpha = 0x80CB;
constexpr GLenum kGlVertexArrayBinding = 0x85B5;
constexpr GLenum kGlQueryResult = 0x8866;
constexpr GLenum kGlArrayBufferBinding = 0x8894;
constexpr GLenum kGlTimeElapsed = 0x88BF;
constexpr GLenum kGlStreamDraw = 0x88E0;
constexpr GLenum kGlBool = 0x8B56;
constexpr GLenum kGlCompileStatus = 0x8B81;
constexpr GLenum kGlLinkStatus = 0x8B82;
constexpr GLenum kGlInfoLogLength = 0x8B84;
constexpr GLenum kGlActiveUniforms = 0x8B86;
constexpr GLenum kGlActiveUniformMaxLength = 0x8B87;
constexpr GLenum kGlDrawFramebufferBinding = 0x8CA6;
constexpr GLenum kGlReadFramebuffer = 0x8CA8;
constexpr GLenum kGlDrawFramebuffer = 0x8CA9;
constexpr GLenum kGlReadFramebufferBinding = 0x8CAA;
constexpr GLenum kGlSyncGpuCommandsComplete = 0x9117;
constexpr GLenum kGlTimeoutExpired = 0x911B;

}  // namespace qz
