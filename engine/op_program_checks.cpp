// Both checks of an op program in one unit of its own, so that a program
// which defines check_op_program itself (the Windows show) never links them.
#include "engine/op_program_checks.h"

#include "common/fatal.h"
#include "engine/program_check.h"
#include "engine/program_work.h"

namespace qz {

std::string op_program_fault(const ProjectModel& model) {
  std::string fault = program_fault(model.ops);
  if (fault.empty()) fault = program_work_fault(model.ops, AssetIndex(model.assets));
  return fault;
}

void check_op_program(const ProjectModel& model) {
  std::string fault = op_program_fault(model);
  if (!fault.empty()) fatal(fault);
}

}  // namespace qz
