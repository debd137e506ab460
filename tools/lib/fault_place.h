// Where the op program stopped, in the maker's terms. The tools build the
// engine with every plug-in behind a recorder that notes the code each op
// compiles to; when a fatal stop comes while the build compiles an op, or
// while compiled code runs, the op is the one being compiled or the one whose
// code made the call that failed. It is named by its source line, with the
// tracks its expressions read and the show time. The tools' fatal stop
// (tool_fatal.h) writes the place in front of the system's own message; the
// show never knows.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/message_text.h"
#include "engine/op_vm.h"
#include "tools/lib/gl_program_check.h"

namespace qz {

class FaultPlaces {
 public:
  explicit FaultPlaces(ProjectNames names);
  ~FaultPlaces();                          // no longer asked, if it was the active one
  FaultPlaces(const FaultPlaces&) = delete;
  FaultPlaces& operator=(const FaultPlaces&) = delete;

  // The engine of `blob` as build_opvm builds it (the same plug-ins in the
  // same order emit the same code), its ops' code noted. Makes this the
  // active place of fatal stops.
  std::unique_ptr<OpVm> build(std::vector<uint8_t> blob);

  // Fatal stops are placed by this project from now on (the preview holds
  // one per build and switches with its builds).
  void make_active();

  // "FILE:LINE: OP 'NAME', track 'T' at 8 s: " for the op that runs or is
  // being compiled on this thread now; nothing when none is. Allocates
  // nothing of its own: it runs inside the fatal stop (the build has made
  // the unwinder load what it needs already).
  void write_place(MessageText& line) const;
  // The same op for a warning: "FILE:LINE: warning: OP 'NAME': ".
  void write_warning_place(MessageText& line) const;

  // Where each compiled op's code lies in a program (0 init, 1 frame), in
  // the order of the engine's claims (VmContext::claims), once built.
  struct Span {
    uint64_t start = 0;                    // offsets in the program's code block
    uint64_t end = 0;
  };
  const std::vector<Span>& spans(int pass) const { return spans_[pass]; }

 private:
  // The op (its index in the op stream) whose code holds return address
  // `pc` in one of the engine's two programs.
  std::optional<size_t> op_at(const void* pc) const;
  friend class PlaceRecorder;
  void name_ops(const VmContext& ctx);     // once, at the first op compiled
  std::optional<size_t> running_claim() const;

  ProjectNames names_;
  std::vector<Span> spans_[2];             // init, frame: one per compiled op, in claim order
  std::vector<size_t> claimed_;            // the op index of each claim
  std::vector<std::string> wheres_;        // per claim: "FILE:LINE" or "op N"
  std::vector<std::string> heads_;         // per claim: "OP 'NAME'"
  std::vector<std::string> tracks_;        // per claim: ", track 'T'" or ""
  int pass_ = -1;                          // the pass compiling now: 0 init, 1 frame; -1 none
  std::thread::id builder_;                // the thread that builds and runs the engine
  const OpVm* engine_ = nullptr;           // once built
};

// What the tools' fatal stop calls: the active FaultPlaces' place, if any.
void write_fault_place(MessageText& line);
void write_fault_warning_place(MessageText& line);

// The return addresses on this thread's stack, innermost first (at most
// `capacity`); what the platform's unwinder finds.
size_t stack_return_addresses(void** out, size_t capacity);

}  // namespace qz
