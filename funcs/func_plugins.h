// The run-time functions that the op plug-ins' compiled calls reach (each
// plug-in's factory is declared where the registry lists it). Every run-time
// function takes the engine context first and follows the System V
// convention on every platform.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/op_func.h"
#include "engine/sysv_abi.h"
#include "funcs/gl_types.h"
#include "funcs/resource_storage.h"

namespace qz {

// ---- framebuffers -------------------------------------------------------------

// The packed attachment word: bits 56-63 the count, then one byte per
// attachment code from bits 48-55 (attachment 0) down to bits 24-31
// (attachment 3); bits 0-23 are zero.
//   63    56 55    48 47    40 39    32 31    24 23       0
//  [ count  | code 0 | code 1 | code 2 | code 3 |    0     ]
uint64_t pack_attachments(const std::array<uint32_t, 4>& formats);

QZ_SYSV void framebuffer_init(VmContext* ctx, uint8_t* params, Resource* entry,
                              const ExprBytes* width, const ExprBytes* height, uint64_t packed);
QZ_SYSV void framebuffer_frame(VmContext* ctx, Resource* entry);
QZ_SYSV void bindframebuffer_frame(VmContext* ctx, uint64_t screen, Resource* entry);
QZ_SYSV void framebuffertexture_frame(VmContext* ctx, Resource* entry, uint64_t screen,
                                      const ExprBytes* attachment, const ExprBytes* unit);

// ---- shader programs and uniforms --------------------------------------------

// A shader text inside the project's assets; length -1 when the asset holds
// its terminating zero, else the asset's length.
struct ShaderSource {
  const GLchar* text = nullptr;
  GLint length = -1;
};

struct ProgramRecord {
  uint32_t vertex_shader = 0;    // GL shader name
  uint32_t fragment_shader = 0;  // GL shader name
  uint32_t program = 0;          // GL program name
};

void use_program(uint32_t program);
QZ_SYSV void program_init(VmContext* ctx, uint8_t* params, const ShaderSource* vertex,
                          const ShaderSource* fragment);
QZ_SYSV void program_frame(VmContext* ctx, uint8_t* params);
QZ_SYSV void uniform_locate(VmContext* ctx, uint8_t* params, const char* name);
QZ_SYSV void uniformfloat_frame(VmContext* ctx, uint8_t* params, const ExprBytes* value);
QZ_SYSV void uniformint_frame(VmContext* ctx, uint8_t* params, const ExprBytes* value);

// ---- image textures -------------------------------------------------------------

QZ_SYSV void texture_init(VmContext* ctx, Resource* entry, const uint8_t* data, uint64_t length,
                          uint64_t srgb);
QZ_SYSV void texture_frame(VmContext* ctx, Resource* entry);

// ---- quad, variables, trace --------------------------------------------------------

struct QuadRecord {
  float vertices[8] = {};     // four (x, y) corners, triangle-strip order
  uint32_t vertex_array = 0;  // GL vertex array name
  uint32_t buffer = 0;        // GL buffer name
};

QZ_SYSV void quad_init(VmContext* ctx, uint8_t* params);
QZ_SYSV void quad_frame(VmContext* ctx, uint8_t* params);
QZ_SYSV void setfloat_impl(VmContext* ctx, uint8_t* params, const char* name,
                           const ExprBytes* value);
QZ_SYSV void setint_impl(VmContext* ctx, uint8_t* params, const char* name, const ExprBytes* value);
QZ_SYSV void func_nop_impl(VmContext* ctx);

}  // namespace qz
