// The structure check of an op program, run by the engine build before any
// code is emitted. Compiled code has no checks of its own: a frame left
// open, a call outside a frame or a call cycle would crash the show, so such
// a program is refused here with the op and the fault named.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "project/project_model.h"

namespace qz {

constexpr uint32_t kLabelIds = 65536;       // every 16-bit label id
constexpr uint16_t kEntryLabelId = 0xFFFF;  // the entry routine's own label

// The op kind's name in the engine's messages ("Call", "SetFloat", ...).
std::string op_kind_name(uint8_t kind);

// The kinds of fault the check finds, each with the fields of
// ProgramFinding that it fills.
enum class ProgramFaultKind : uint8_t {
  EndsInsideFrame,     // op: the last op; frame_op
  LabelInsideFrame,    // op: the Label; frame_op
  EnterInsideFrame,    // op; frame_op
  EnterAfterFrame,     // op; body_label
  LeaveOutsideFrame,   // op
  OutsideFrame,        // op (of any kind but Enter, Leave, Label and Marker)
  LabelOpensNoFrame,   // op: the Label; label
  CallOfEntryLabel,    // op: the Call; label (65,535)
  CallOfUndefined,     // op: the Call; label
  CallCycle,           // op: the Call that closes it; label; cycle
  CallsTooDeep,        // op; levels
};

// The first fault of a program, as data, so that the engine and a project
// source can each name it in their own terms.
struct ProgramFinding {
  ProgramFaultKind kind = ProgramFaultKind::OutsideFrame;
  size_t op = 0;                     // the op the fault is reported at
  size_t frame_op = 0;               // the Enter of the frame still open
  std::optional<size_t> body_label;  // the Label of the body; none for the entry block
  uint16_t label = 0;                // the label id named
  std::vector<uint16_t> cycle;       // label ids round the cycle, first and last the same
  uint32_t levels = 0;               // nesting of the deepest call chain
};

// A sound program: the entry block (the ops before the first Label, possibly
// none) and every Label's body consist of one Enter, the body's ops and one
// Leave, and nothing else up to the next Label; every Call names a label that
// some Label defines, never 65,535 (the entry routine's own); the calls form
// no cycle and nest no deeper than kMaxCallDepth. Markers, which compile to
// nothing, may stand anywhere. Returns the first fault, or none.
std::optional<ProgramFinding> find_program_fault(std::span<const OpRecord> ops);

// A finding as the engine names it, by op and label numbers ("op 17: Call of
// label 4 makes a cycle: 4 > 9 > 4").
std::string describe_program_fault(std::span<const OpRecord> ops, const ProgramFinding& finding);

// The first fault as one message line, or the empty text for a sound program.
std::string program_fault(std::span<const OpRecord> ops);

// program_fault, as a fatal stop when there is a fault.
void check_program(std::span<const OpRecord> ops);

}  // namespace qz
