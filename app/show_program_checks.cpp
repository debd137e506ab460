// The Windows show's check of its op program: none at run time. The build
// packed the embedded blob with qz-pack-host, which runs the engine's checks
// (engine/op_program_checks.cpp) on those very bytes and fails the build on
// a fault, so the show links this definition in their place and so carries
// neither check (cmake/check_show_runtime.cmake holds the link to that).
#include "engine/op_program_checks.h"

namespace qz {

void check_op_program(const ProjectModel&) {}

}  // namespace qz
