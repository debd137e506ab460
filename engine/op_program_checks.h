// The checks the engine build runs on a parsed project before it emits any
// code, in their order: the structure check (program_check.h), then the work
// bound (program_work.h). Compiled code has no checks of its own. The build
// of the show runs the same function on the blob it embeds, which lets the
// Windows show, built for size, link without them (app/show_program_checks.cpp).
#pragma once

#include <string>

#include "project/project_model.h"

namespace qz {

// The first fault of the project's op program as one message line, or the
// empty text for a program that both checks pass.
std::string op_program_fault(const ProjectModel& model);

// op_program_fault, as a fatal stop when there is a fault.
void check_op_program(const ProjectModel& model);

}  // namespace qz
