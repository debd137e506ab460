// The GL objects of one build of the preview. The GL table's creating entries
// are wrapped (the engine and its plug-ins call through the table, so their
// code does not change), and every name they hand out is recorded for the
// build that is being set up. That gives the preview what the show never
// needs: compile and link status with the driver's log, and deletion of a
// build's objects when it is replaced.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tools/lib/gl_program_check.h"

namespace qz::preview {

struct GlObjects {
  std::vector<uint32_t> shaders;
  std::vector<uint32_t> programs;
  std::vector<uint32_t> textures;
  std::vector<uint32_t> framebuffers;
  std::vector<uint32_t> buffers;
  std::vector<uint32_t> vertex_arrays;
  std::unordered_map<uint32_t, const char*> sources;   // shader -> its source text
};

// Running totals over the whole process, for the leak check.
struct GlObjectCounts {
  uint64_t created = 0;
  uint64_t deleted = 0;
};

// Wraps the creating entries of the filled GL table and resolves the delete
// functions through `resolver`. Call once, after fill_gl_table.
void install_gl_recorder(void* (*resolver)(std::string_view name));

// Where names go from now on; null records nothing (the names are still
// counted, as objects that no build owns).
void record_gl_objects_into(GlObjects* objects);

// Deletes every object of `objects` and empties it.
void release_gl_objects(GlObjects& objects);

GlObjectCounts gl_object_counts();

// A shader that did not compile or a program that did not link.
struct GlProblem {
  bool link = false;                       // false: a shader's compile
  const char* source = nullptr;            // compile: the shader's source text
  std::string log;                         // the driver's info log
};

// Compile status of every shader and link status of every program.
std::vector<GlProblem> check_gl_objects(const GlObjects& objects);

// The driver's log at the shader's file and line, shared with the tools
// that draw off-screen.
using ::qz::locate_log;

}  // namespace qz::preview
