// The work bound of an op program. One walk over the ops splits them into
// bodies (the entry block and one per label, the later definition of a
// label winning as the link resolves it); then the steps of each body are
// counted once, its calls' bodies first, so a call graph with many paths
// costs no more than its edges.
#include "engine/program_work.h"

#include <vector>

#include "common/budgets.h"
#include "common/fatal.h"
#include "engine/program_check.h"
#include "project/op_kinds.h"

namespace qz {
namespace {

constexpr uint64_t kOverLimit = kMaxProgramSteps + 1;  // every count saturates here

uint64_t add_steps(uint64_t a, uint64_t b) { return a + b > kOverLimit ? kOverLimit : a + b; }

// The ops of one body: from just after its Label (or op 0) to the next Label.
struct Body {
  size_t begin = 0;
  size_t end = 0;
};

struct Bodies {
  std::vector<int32_t> of_label = std::vector<int32_t>(kLabelIds, -1);  // index into list
  std::vector<Body> list;
  Body entry_block;
  int32_t first_label_body = -1;
};

Bodies split_bodies(std::span<const OpRecord> ops) {
  Bodies b;
  size_t first_label = ops.size();
  for (size_t at = 0; at < ops.size(); ++at) {
    if (ops[at].kind != uint8_t(OpKind::Label)) continue;
    if (first_label == ops.size()) first_label = at;
    if (!b.list.empty()) b.list.back().end = at;
    b.of_label[ops[at].index] = int32_t(b.list.size());
    b.list.push_back(Body{at + 1, ops.size()});
  }
  b.entry_block = Body{0, first_label};
  if (!b.list.empty()) b.first_label_body = 0;
  return b;
}

bool has_ops(std::span<const OpRecord> ops, const Body& body) {
  for (size_t at = body.begin; at < body.end; ++at) {
    if (ops[at].kind != uint8_t(OpKind::Marker)) return true;
  }
  return false;
}

class WorkCount {
 public:
  WorkCount(std::span<const OpRecord> ops, const AssetIndex& assets)
      : ops_(ops),
        assets_(assets),
        bodies_(split_bodies(ops)),
        steps_(kLabelIds, 0),
        counted_(kLabelIds, 0) {}

  // What the entry routine runs: a Label 65535 in place of the entry block;
  // else the entry block; else, when that is empty, the first Label's body,
  // which the entry routine runs on into.
  Body root() const {
    if (int32_t b = bodies_.of_label[kEntryLabelId]; b >= 0) return bodies_.list[size_t(b)];
    if (has_ops(ops_, bodies_.entry_block) || bodies_.first_label_body < 0) {
      return bodies_.entry_block;
    }
    return bodies_.list[size_t(bodies_.first_label_body)];
  }

  // Steps of one run of `body`, following its calls without recursion (a
  // chain may be 1,024 calls deep); each label's body is counted once.
  uint64_t steps_of(Body body) {
    std::vector<Frame> path{Frame{body, body.begin, 0, -1}};
    while (true) {
      Frame& top = path.back();
      if (top.at == top.body.end) {
        uint64_t done = top.sum;
        if (top.label >= 0) steps_[size_t(top.label)] = done, counted_[size_t(top.label)] = 1;
        path.pop_back();
        if (path.empty()) return done;
        Frame& caller = path.back();
        caller.sum = add_steps(caller.sum, done);
        ++caller.at;
        continue;
      }
      const OpRecord& op = ops_[top.at];
      if (op.kind == uint8_t(OpKind::Call)) {
        if (!counted_[op.index] && bodies_.of_label[op.index] >= 0) {
          top.sum = add_steps(top.sum, 1);  // the call itself; the body follows
          path.push_back(Frame{bodies_.list[size_t(bodies_.of_label[op.index])], 0, 0, op.index});
          path.back().at = path.back().body.begin;
          continue;
        }
        top.sum = add_steps(top.sum, add_steps(1, steps_[op.index]));
      } else {
        top.sum = add_steps(top.sum, op_steps(op, assets_));
      }
      ++top.at;
    }
  }

  // The op at which `body` (whose count passed the limit) passes it, in the
  // deepest body that passes it on its own. A call whose body passes the
  // limit is followed into it without recursion, as steps_of follows calls
  // (the chain may be 1,024 calls deep). The program has no call cycle, so
  // every step goes deeper and the walk ends.
  std::string fault_in(Body body) const {
    size_t at = body.begin;
    uint64_t sum = 0;
    while (at < body.end) {
      const OpRecord& op = ops_[at];
      bool call = op.kind == uint8_t(OpKind::Call);
      uint64_t callee = call ? steps_[op.index] : 0;
      if (call && callee >= kOverLimit && bodies_.of_label[op.index] >= 0) {
        // The callee passes the limit on its own: look in it instead.
        body = bodies_.list[size_t(bodies_.of_label[op.index])];
        at = body.begin, sum = 0;
        continue;
      }
      sum = add_steps(sum, call ? add_steps(1, callee) : op_steps(op, assets_));
      if (sum >= kOverLimit) {
        std::string what = call ? "Call of label " + std::to_string(op.index)
                                : op_kind_name(op.kind);
        return "op " + std::to_string(at) + ": " + what +
               " takes one run of a program past the limit of " +
               std::to_string(kMaxProgramSteps) + " op steps";
      }
      ++at;
    }
    return "";  // not reached for a body past the limit
  }

 private:
  struct Frame {
    Body body;
    size_t at;
    uint64_t sum;
    int32_t label;  // whose body this is; -1 for the root
  };

  std::span<const OpRecord> ops_;
  const AssetIndex& assets_;
  Bodies bodies_;
  std::vector<uint64_t> steps_;  // per label id, once counted
  std::vector<uint8_t> counted_;
};

uint64_t asset_steps(const AssetIndex& assets, uint32_t id) { return assets.find(id).size(); }

}  // namespace

uint64_t op_steps(const OpRecord& op, const AssetIndex& assets) {
  // Labels and markers compile to nothing.
  if (op.kind == uint8_t(OpKind::Label) || op.kind == uint8_t(OpKind::Marker)) return 0;
  // A Program's shaders and a Texture's image are no expressions: they are
  // read by the driver and the decoder, where the GL budget and its least
  // charge per object bound how many, and the pixels; a compile's time is
  // the tools' own bound.
  OpExprs exprs = op_exprs(op.kind);
  uint64_t steps = 1;
  if (evaluates_a(exprs)) steps += asset_steps(assets, op.asset_a);
  if (evaluates_b(exprs)) steps += asset_steps(assets, op.asset_b);
  return steps;
}

uint64_t program_steps(std::span<const OpRecord> ops, const AssetIndex& assets) {
  WorkCount count(ops, assets);
  return count.steps_of(count.root());
}

std::string program_work_fault(std::span<const OpRecord> ops, const AssetIndex& assets) {
  WorkCount count(ops, assets);
  Body root = count.root();
  if (count.steps_of(root) <= kMaxProgramSteps) return "";
  return count.fault_in(root);
}

void check_program_work(std::span<const OpRecord> ops, const AssetIndex& assets) {
  std::string fault = program_work_fault(ops, assets);
  if (!fault.empty()) fatal(fault);
}

}  // namespace qz
