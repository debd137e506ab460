// What the driver knows about a project's shader programs once the init
// program has run: compile and link status with the driver's log, and
// whether each uniform op names an active uniform of the program it is
// located in, with a matching type. The show never asks; the tools that
// draw a project (render, capture, profile, the preview) do, and name what
// failed in the maker's terms: the source's file and line when there is a
// source, op indexes and asset ids for a blob alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/op_vm.h"
#include "tools/source/project_names.h"

namespace qz {

// How messages name a project's ops and shaders: one record, from the source's parse.
using source::ProjectNames;

struct GlProgramReport {
  std::string errors;                      // "WHERE: the program ... does not build", then its log
  std::string warnings;                    // one "WHERE: warning: ..." line each

  bool failed() const { return !errors.empty(); }
};

// Checks every program the init program built and every uniform op it ran,
// with the engine's GL context current and run_init done.
GlProgramReport check_gl_programs(const OpVm& engine, const ProjectNames& names);

// The driver's info log of a shader (`program` false) or a program.
std::string gl_info_log(uint32_t name, bool program);

// The log with each "0:LINE(COLUMN): ..." or "0(LINE) : ..." line turned
// into "FILE:LINE: ..."; other lines are kept as they are, after FILE.
std::string locate_log(std::string_view file, std::string_view log);

}  // namespace qz
