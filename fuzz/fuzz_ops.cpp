// Target: op programs with calls, built from the input by a generator rather
// than taken as bytes, so that nearly every input is a program the structure
// check passes: labels that call later labels (fan-out and depth chosen by
// the input), now and then a call back or a broken frame, and every other op
// kind among them, over a few assets (expressions, one large enough to reach
// the step limit by its bytes, an image, a shader). Each program's step
// count is checked against a run of its control flow op by op, then it is
// built and run against the null GL table as the engine target does.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "common/budgets.h"
#include "engine/op_vm.h"
#include "engine/program_check.h"
#include "engine/program_work.h"
#include "funcs/func_registry.h"
#include "funcs/tests/op_bytes.h"
#include "fuzz/fuzz_support.h"

namespace {

using qz::test::Bytes;
namespace t = qz::test;

uint64_t g_now = 0;
uint64_t scripted_counter() { return g_now += 16'000'000; }

void run_init(void* vm) { static_cast<qz::OpVm*>(vm)->run_init(); }
void run_ticks(void* vm) {
  for (int i = 0; i < 2; ++i) static_cast<qz::OpVm*>(vm)->tick();
}

// A 1 x 1 RGBA PNG.
const Bytes kPixel = t::hex(
    "89504E470D0A1A0A0000000D49484452000000010000000108060000001F15C489"
    "0000000D49444154789C63105030680000018500E1E2C423360000000049454E44AE426082");

void append(Bytes& to, const Bytes& part) { to.insert(to.end(), part.begin(), part.end()); }

Bytes repeat(const Bytes& part, size_t times) {
  Bytes out;
  out.reserve(part.size() * times);
  for (size_t i = 0; i < times; ++i) out.insert(out.end(), part.begin(), part.end());
  return out;
}

enum : uint32_t { kInt = 1, kFloat, kVariable, kImage, kShader, kLarge, kBigSide };

// Pushes of 1 and adds, closed by the end code: evaluates to one value. Its
// bytes are the steps of an op that names it: a few, or just inside or just
// past the limit on their own. Made once per size.
const Bytes& large_expression(FuzzedDataProvider& in) {
  static const size_t kAdds[] = {0, 1000, qz::kMaxProgramSteps / 6 - 8,
                                 qz::kMaxProgramSteps / 6 + 8};
  static Bytes made[4];
  int choice = in.ConsumeIntegralInRange(0, 15);
  choice = choice < 12 ? 0 : choice - 12;
  if (made[choice].empty()) {
    made[choice] = t::cat(
        {t::hex("0100000001"), repeat(t::hex("0100000001 14"), kAdds[choice]), t::hex("FF")});
  }
  return made[choice];
}

std::vector<t::AssetRecord> assets(FuzzedDataProvider& in) {
  return {{kInt, t::int_expr(in.ConsumeIntegralInRange<uint32_t>(0, 70))},
          {kFloat, t::float_expr(in.ConsumeFloatingPoint<float>())},
          {kVariable, t::var_expr(0)},
          {kImage, kPixel},
          {kShader, Bytes{'v', 'o', 'i', 'd', ' ', 'm', 'a', 'i', 'n', '(', ')', '{', '}', 0}},
          {kLarge, large_expression(in)},
          {kBigSide, t::int_expr(in.ConsumeIntegralInRange<uint32_t>(0, 9000))}};
}

uint32_t any_asset(FuzzedDataProvider& in) { return in.ConsumeIntegralInRange<uint32_t>(0, 8); }

// One op that is not a call, a label or a frame.
Bytes plain_op(FuzzedDataProvider& in) {
  uint16_t slot = in.ConsumeIntegralInRange<uint16_t>(0, 101);
  switch (in.ConsumeIntegralInRange(0, 11)) {
    case 0:
      return t::set_float(0, any_asset(in));
    case 1:
      return t::set_int(1, any_asset(in));
    case 2:
      return t::uniform_float(2, any_asset(in));
    case 3:
      return t::uniform_int(2, any_asset(in));
    case 4:
      return t::texture(slot, in.ConsumeBool() ? kImage : any_asset(in), in.ConsumeBool());
    case 5:
      return t::framebuffer(slot, kBigSide, any_asset(in),
                            {in.ConsumeIntegralInRange<uint8_t>(0, 3),
                             in.ConsumeIntegralInRange<uint8_t>(0, 3), 0, 0});
    case 6:
      return t::bind_framebuffer(in.ConsumeBool(), slot);
    case 7:
      return t::framebuffer_texture(slot, in.ConsumeBool(), any_asset(in), any_asset(in));
    case 8:
      return t::program(kShader, in.ConsumeBool() ? kShader : any_asset(in));
    case 9:
      return t::marker(0);
    case 10:
      return t::nop();
    default:
      return t::quad();
  }
}

// Entry block and labels 0..n-1 (ids mostly their number); a body calls
// later labels, each call repeated `fan` times.
Bytes program(FuzzedDataProvider& in) {
  uint16_t labels = in.ConsumeIntegralInRange<uint16_t>(0, 48);
  std::vector<uint16_t> ids(labels);
  for (uint16_t i = 0; i < labels; ++i) {
    ids[i] = in.ConsumeIntegralInRange(0, 15) == 0 ? in.ConsumeIntegral<uint16_t>() : i;
  }
  auto body = [&](int self) {
    Bytes ops = in.ConsumeIntegralInRange(0, 40) == 0 ? Bytes{} : t::enter();
    int items = in.ConsumeIntegralInRange(0, 8);
    for (int k = 0; k < items && in.remaining_bytes() > 0; ++k) {
      if (labels > 0 && in.ConsumeBool()) {
        // Mostly a later label (no cycle); sometimes any, itself included.
        int low = in.ConsumeIntegralInRange(0, 20) == 0 ? 0 : self + 1;
        if (low >= labels) continue;
        uint16_t callee = ids[in.ConsumeIntegralInRange<int>(low, labels - 1)];
        int fan = in.ConsumeIntegralInRange(1, 4);
        for (int f = 0; f < fan; ++f) append(ops, t::call(callee));
      } else {
        append(ops, plain_op(in));
      }
    }
    if (in.ConsumeIntegralInRange(0, 40) != 0) append(ops, t::leave());
    return ops;
  };
  Bytes ops = in.ConsumeIntegralInRange(0, 7) == 0 ? Bytes{} : body(-1);
  for (uint16_t i = 0; i < labels; ++i) {
    append(ops, t::label(ids[i]));
    append(ops, body(i));
  }
  return ops;
}

// The steps of one run, by running the control flow op by op: calls jump to
// the label's last definition and Leave returns. Stops past the limit or
// after `budget` ops; returns the steps so far and whether it finished.
std::pair<uint64_t, bool> run_steps(const std::vector<qz::OpRecord>& ops,
                                    const qz::AssetIndex& index, uint64_t budget) {
  std::vector<int64_t> where(65536, -1);
  for (size_t at = 0; at < ops.size(); ++at) {
    if (ops[at].kind == uint8_t(qz::OpKind::Label)) where[ops[at].index] = int64_t(at);
  }
  size_t pc = where[65535] >= 0 ? size_t(where[65535]) + 1 : 0;
  std::vector<size_t> returns;
  uint64_t steps = 0;
  for (uint64_t visits = 0; pc < ops.size(); ++visits) {
    if (visits > budget || steps > qz::kMaxProgramSteps) return {steps, false};
    const qz::OpRecord& op = ops[pc];
    steps += qz::op_steps(op, index);
    if (op.kind == uint8_t(qz::OpKind::Call)) {
      returns.push_back(pc + 1);
      pc = size_t(where[op.index]) + 1;
    } else if (op.kind == uint8_t(qz::OpKind::Leave)) {
      if (returns.empty()) return {steps, true};
      pc = returns.back();
      returns.pop_back();
    } else {
      ++pc;
    }
  }
  return {steps, true};
}

void check_count(const std::vector<qz::OpRecord>& ops, const qz::AssetIndex& index) {
  if (!qz::program_fault(ops).empty()) return;
  uint64_t counted = qz::program_steps(ops, index);
  auto [ran, finished] = run_steps(ops, index, 2'000'000);
  uint64_t expected = ran > qz::kMaxProgramSteps ? qz::kMaxProgramSteps + 1 : ran;
  if (finished && counted != expected) __builtin_trap();
  if (!finished && counted < expected) __builtin_trap();
  // A refusal names an op; a pass has nothing to say.
  bool refused = !qz::program_work_fault(ops, index).empty();
  if (refused != (counted > qz::kMaxProgramSteps)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  t::TestProject project;
  project.assets = assets(in);
  project.ops = program(in);
  project.symbols = {"x", "n", "iTime"};
  qz::fuzz::install_null_gl();
  {
    Bytes blob = project.blob();
    qz::fuzz::until_fatal([&] {
      qz::ProjectModel model = qz::deserialize(blob);
      check_count(model.ops, qz::AssetIndex(model.assets));
    });
    std::unique_ptr<qz::OpVm> vm;
    bool built = qz::fuzz::until_fatal([&] { vm = qz::build_opvm(std::move(blob)); });
    if (built) {
      vm->context.counter = scripted_counter;
      vm->context.instant = g_now;
      if (qz::fuzz::compiled_until_fatal(run_init, vm.get())) {
        qz::fuzz::compiled_until_fatal(run_ticks, vm.get());
      }
    }
  }
  qz::fuzz::release_pages();
  return 0;
}
