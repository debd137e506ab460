// The GL objects of one build of the preview. The GL table's creating entries
// are wrapped (the engine and its plug-ins call through the table, so their
// code does not change), and every name they hand out is recorded for the
// build that is being set up. That gives the preview what the show never
// needs: deletion of a build's objects when it is replaced. (What the driver
// says of the build's programs, the preview asks as render does:
// tools/lib/gl_program_check.h.)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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

}  // namespace qz::preview
