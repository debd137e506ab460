// The tracks a project reads: those its timeline keys, and those its
// expressions sample with sync() or syncInt() (a track without keys reads
// 0, and the panel offers it for a first key all the same).
#pragma once

#include <cstdint>
#include <vector>

#include "project/project_model.h"

namespace qz::preview {

// Track symbol indices, ascending, each once.
std::vector<uint16_t> tracks_read(const ProjectModel& project);

}  // namespace qz::preview
