// The work bound of an op program, checked by the engine build after the
// structure check and before any code is emitted. Calls may fan out: a
// label that calls the next twice, sixty levels deep, is a small sound
// program whose one run would take 2^60 calls. So the steps of one run of
// a program are counted along the calls and a program past
// kMaxProgramSteps is refused with the op that takes it there.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "project/project_model.h"

namespace qz {

// The steps one op costs each time a program runs it, not counting the
// bodies it calls: one, plus one per byte of every expression it names (an
// expression is evaluated in time that grows with its bytes). Both programs
// are charged alike.
uint64_t op_steps(const OpRecord& op, const AssetIndex& assets);

// Steps of one run of the entry routine, following every call, saturated at
// kMaxProgramSteps + 1. The op program must have passed program_fault.
uint64_t program_steps(std::span<const OpRecord> ops, const AssetIndex& assets);

// The op that takes one run past kMaxProgramSteps, as one message line
// ("op 12: Call of label 3 takes one run of a program past the limit of
// 4194304 op steps"), or the empty text. The op named is in the deepest body
// that passes the limit on its own.
std::string program_work_fault(std::span<const OpRecord> ops, const AssetIndex& assets);

// program_work_fault, as a fatal stop when there is a fault.
void check_program_work(std::span<const OpRecord> ops, const AssetIndex& assets);

}  // namespace qz
