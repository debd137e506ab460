// The structure check of an op program. Frames are checked in one walk over
// the ops; calls afterwards, over a graph with one node per 16-bit label id,
// so that every lookup is an array index whatever the number of labels.
// Each walk gives its fault as a finding; the engine's message is made from
// it at the end, and a project source words the same finding its own way.
#include "engine/program_check.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/budgets.h"
#include "common/fatal.h"
#include "project/op_kinds.h"

namespace qz {
namespace {

std::string op_prefix(size_t at) { return "op " + std::to_string(at) + ": "; }

ProgramFinding finding(ProgramFaultKind kind, size_t at) {
  ProgramFinding f;
  f.kind = kind;
  f.op = at;
  return f;
}

// One Call: where it stands and what it names.
struct CallSite {
  size_t op = 0;
  uint16_t label = 0;
};

// What the frame walk learns about the calls: for each defined label id the
// calls of its body (the later definition's, as the link resolves it), and
// the entry block's calls.
struct CallGraph {
  std::vector<int64_t> definition = std::vector<int64_t>(kLabelIds, -1);  // op of the Label
  std::vector<std::vector<CallSite>> calls = std::vector<std::vector<CallSite>>(kLabelIds);
  std::vector<uint16_t> defined;  // ids in order of first definition
  // The calls of what the entry routine runs first: the entry block, or,
  // when that is empty, the first Label's body it runs on into.
  std::vector<CallSite> entry_calls;
};

// The state of the body being walked.
enum class Frame { NotOpened, Open, Closed };

struct FrameWalk {
  CallGraph& graph;
  Frame frame = Frame::NotOpened;
  size_t opened_at = 0;               // op of the open frame's Enter
  std::optional<size_t> body_label;   // op of the body's Label; none for the entry block
  std::vector<CallSite>* body_calls;  // where the body's calls go
  bool runs_from_entry = true;        // the body is the entry block or runs on from it
  bool entry_has_ops = false;         // an op other than a Marker before the first Label

  explicit FrameWalk(CallGraph& g) : graph(g), body_calls(&g.entry_calls) {}

  // A body ends at the next Label or at the end of the ops. The entry block
  // may be empty; a Label's body may not.
  std::optional<ProgramFinding> end_body(size_t at, std::span<const OpRecord> ops,
                                         bool at_end = false) {
    if (frame == Frame::Open) {
      return fault(at_end ? ProgramFaultKind::EndsInsideFrame : ProgramFaultKind::LabelInsideFrame,
                   at);
    }
    if (body_label && frame == Frame::NotOpened) {
      ProgramFinding f = fault(ProgramFaultKind::LabelOpensNoFrame, *body_label);
      f.label = ops[*body_label].index;
      return f;
    }
    return std::nullopt;
  }

  void begin_body(size_t at, uint16_t id) {
    // Only the first body can be run on into, from an empty entry block.
    runs_from_entry = !body_label && !entry_has_ops;
    frame = Frame::NotOpened;
    body_label = at;
    if (graph.definition[id] < 0) graph.defined.push_back(id);
    graph.definition[id] = int64_t(at);
    graph.calls[id].clear();  // a later definition replaces the earlier body
    body_calls = &graph.calls[id];
  }

  // A fault at op `at` of the body being walked.
  ProgramFinding fault(ProgramFaultKind kind, size_t at) const {
    ProgramFinding f = finding(kind, at);
    f.frame_op = opened_at;
    f.body_label = body_label;
    return f;
  }

  std::optional<ProgramFinding> step(size_t at, const OpRecord& op) {
    if (!body_label) entry_has_ops = true;
    switch (static_cast<OpKind>(op.kind)) {
      case OpKind::Enter:
        if (frame == Frame::Open) return fault(ProgramFaultKind::EnterInsideFrame, at);
        if (frame == Frame::Closed) return fault(ProgramFaultKind::EnterAfterFrame, at);
        frame = Frame::Open;
        opened_at = at;
        return std::nullopt;
      case OpKind::Leave:
        if (frame != Frame::Open) return fault(ProgramFaultKind::LeaveOutsideFrame, at);
        frame = Frame::Closed;
        return std::nullopt;
      default:
        break;
    }
    if (frame != Frame::Open) return fault(ProgramFaultKind::OutsideFrame, at);
    if (op.kind == uint8_t(OpKind::Call)) {
      body_calls->push_back(CallSite{at, op.index});
      if (runs_from_entry && body_label) graph.entry_calls.push_back(CallSite{at, op.index});
    }
    return std::nullopt;
  }
};

std::optional<ProgramFinding> walk_frames(std::span<const OpRecord> ops, CallGraph& graph) {
  FrameWalk walk(graph);
  for (size_t at = 0; at < ops.size(); ++at) {
    std::optional<ProgramFinding> fault;
    // A Marker compiles to nothing in either program, so it may stand
    // anywhere without touching the stack.
    if (ops[at].kind == uint8_t(OpKind::Marker)) continue;
    if (ops[at].kind == uint8_t(OpKind::Label)) {
      fault = walk.end_body(at, ops);
      if (!fault) walk.begin_body(at, ops[at].index);
    } else {
      fault = walk.step(at, ops[at]);
    }
    if (fault) return fault;
  }
  return walk.end_body(ops.size() == 0 ? 0 : ops.size() - 1, ops, true);
}

std::optional<ProgramFinding> check_call_targets(std::span<const OpRecord> ops,
                                                 const CallGraph& graph) {
  for (size_t at = 0; at < ops.size(); ++at) {
    if (ops[at].kind != uint8_t(OpKind::Call)) continue;
    uint16_t id = ops[at].index;
    if (id == kEntryLabelId || graph.definition[id] < 0) {
      ProgramFinding f = finding(id == kEntryLabelId ? ProgramFaultKind::CallOfEntryLabel
                                                     : ProgramFaultKind::CallOfUndefined,
                                 at);
      f.label = id;
      return f;
    }
  }
  return std::nullopt;
}

// Depth-first over the labels, without recursion (a chain may be 65,535
// long). A call of a label still on the path closes a cycle; finished
// labels know the deepest nesting below them.
class CycleSearch {
 public:
  explicit CycleSearch(const CallGraph& g) : graph_(g), state_(kLabelIds, 0), depth_(kLabelIds, 0) {}

  std::optional<ProgramFinding> from(uint16_t root) {
    if (state_[root] == kDone) return std::nullopt;
    path_.push_back(Step{root, 0});
    state_[root] = kOnPath;
    while (!path_.empty()) {
      Step& top = path_.back();
      const std::vector<CallSite>& calls = graph_.calls[top.label];
      if (top.next == calls.size()) {
        finish(top.label);
        continue;
      }
      const CallSite site = calls[top.next++];
      if (state_[site.label] == kOnPath) return cycle_finding(site);
      if (state_[site.label] == kDone) continue;
      state_[site.label] = kOnPath;
      path_.push_back(Step{site.label, 0});
    }
    return std::nullopt;
  }

  // Levels that running `label`'s body nests, itself included.
  uint32_t depth(uint16_t label) const { return depth_[label]; }

 private:
  static constexpr uint8_t kOnPath = 1;
  static constexpr uint8_t kDone = 2;

  struct Step {
    uint16_t label;
    size_t next;  // index of the next call to follow
  };

  void finish(uint16_t label) {
    uint32_t deepest = 0;
    for (const CallSite& c : graph_.calls[label]) deepest = std::max(deepest, depth_[c.label]);
    depth_[label] = deepest + 1;
    state_[label] = kDone;
    path_.pop_back();
  }

  ProgramFinding cycle_finding(const CallSite& site) const {
    ProgramFinding f = finding(ProgramFaultKind::CallCycle, site.op);
    f.label = site.label;
    bool in_cycle = false;
    for (const Step& s : path_) {
      in_cycle = in_cycle || s.label == site.label;
      if (in_cycle) f.cycle.push_back(s.label);
    }
    f.cycle.push_back(site.label);
    return f;
  }

  const CallGraph& graph_;
  std::vector<uint8_t> state_;
  std::vector<uint32_t> depth_;
  std::vector<Step> path_;
};

std::optional<ProgramFinding> check_calls(const CallGraph& graph) {
  CycleSearch search(graph);
  for (uint16_t id : graph.defined) {
    if (std::optional<ProgramFinding> fault = search.from(id)) return fault;
  }
  // The entry routine runs the entry block, or a Label 65535 in its place.
  uint32_t levels = 1;
  size_t where = 0;
  if (graph.definition[kEntryLabelId] >= 0) {
    levels = search.depth(kEntryLabelId);
    where = size_t(graph.definition[kEntryLabelId]);
  }
  for (const CallSite& c : graph.entry_calls) {
    if (search.depth(c.label) + 1 > levels) levels = search.depth(c.label) + 1, where = c.op;
  }
  if (levels <= kMaxCallDepth) return std::nullopt;
  ProgramFinding f = finding(ProgramFaultKind::CallsTooDeep, where);
  f.levels = levels;
  return f;
}

}  // namespace

std::string op_kind_name(uint8_t kind) {
  return kind < kOpKindCount ? kOpKindNames[kind] : "kind " + std::to_string(kind);
}

std::optional<ProgramFinding> find_program_fault(std::span<const OpRecord> ops) {
  CallGraph graph;
  if (std::optional<ProgramFinding> fault = walk_frames(ops, graph)) return fault;
  if (std::optional<ProgramFinding> fault = check_call_targets(ops, graph)) return fault;
  return check_calls(graph);
}

std::string describe_program_fault(std::span<const OpRecord> ops, const ProgramFinding& f) {
  const std::string opened = " the frame opened at op " + std::to_string(f.frame_op);
  const std::string label = std::to_string(f.label);
  std::string what;
  switch (f.kind) {
    case ProgramFaultKind::EndsInsideFrame: what = "the op program ends inside" + opened; break;
    case ProgramFaultKind::LabelInsideFrame: what = "Label inside" + opened; break;
    case ProgramFaultKind::EnterInsideFrame: what = "Enter inside" + opened; break;
    case ProgramFaultKind::EnterAfterFrame: what = "Enter after its body's frame was closed"; break;
    case ProgramFaultKind::LeaveOutsideFrame: what = "Leave outside a frame"; break;
    case ProgramFaultKind::OutsideFrame:
      what = op_kind_name(f.op < ops.size() ? ops[f.op].kind : 255) + " outside a frame";
      break;
    case ProgramFaultKind::LabelOpensNoFrame: what = "Label " + label + " opens no frame"; break;
    case ProgramFaultKind::CallOfEntryLabel:
      what = "Call of label " + label + ", the entry routine's own label";
      break;
    case ProgramFaultKind::CallOfUndefined:
      what = "Call of label " + label + ", which no Label defines";
      break;
    case ProgramFaultKind::CallCycle: {
      std::string chain;
      for (uint16_t id : f.cycle) chain += (chain.empty() ? "" : " > ") + std::to_string(id);
      what = "Call of label " + label + " makes a cycle: " + chain;
      break;
    }
    case ProgramFaultKind::CallsTooDeep:
      what = "calls nest " + std::to_string(f.levels) + " deep, more than the limit of " +
             std::to_string(kMaxCallDepth);
      break;
  }
  return op_prefix(f.op) + what;
}

std::string program_fault(std::span<const OpRecord> ops) {
  std::optional<ProgramFinding> fault = find_program_fault(ops);
  return fault ? describe_program_fault(ops, *fault) : "";
}

void check_program(std::span<const OpRecord> ops) {
  std::string fault = program_fault(ops);
  if (!fault.empty()) fatal(fault);
}

}  // namespace qz
