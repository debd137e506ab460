// The structure check of an op program, run by the engine build before any
// code is emitted. Compiled code has no checks of its own: a frame left
// open, a call outside a frame or a call cycle would crash the show, so such
// a program is refused here with the op and the fault named.
#pragma once

#include <span>
#include <string>

#include "project/project_model.h"

namespace qz {

// The first fault of the op program as one message line ("op 17: Call of
// label 4 makes a cycle: 4 > 9 > 4"), or the empty text for a sound program.
//
// A sound program: the entry block (the ops before the first Label, possibly
// none) and every Label's body consist of one Enter, the body's ops and one
// Leave, and nothing else up to the next Label; every Call names a label that
// some Label defines, never 65,535 (the entry routine's own); the calls form
// no cycle and nest no deeper than kMaxCallDepth. Markers, which compile to
// nothing, may stand anywhere.
std::string program_fault(std::span<const OpRecord> ops);

// program_fault, as a fatal stop when there is a fault.
void check_program(std::span<const OpRecord> ops);

}  // namespace qz
