// The frame tick with every GL entry doing nothing: the compiled frame
// program beside a baseline that calls the same run-time functions with the
// same arguments in the same order from plain C++. Also checks that a tick
// in steady state allocates nothing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "bench/bench_report.h"
#include "common/alloc_count.h"
#include "engine/op_vm.h"
#include "funcs/func_registry.h"
#include "funcs/gl_table.h"
#include "project/tests/blob_builder.h"

#if QZ_HAVE_EMBEDDED
#include "content/embedded_project.h"
#endif

namespace qz {
namespace {

using test::Bytes;
using test::ByteWriter;

// ---- a GL table of do-nothing functions -------------------------------------------

template <class F>
struct Noop;
template <class R, class... A>
struct Noop<R (*)(A...)> {
  static R call(A...) {
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

void install_noop_gl() {
#define QZ_NOOP(name, ret, params) gl.name = &Noop<decltype(GlTable::name)>::call;
  QZ_GL_FUNCS(QZ_NOOP)
#undef QZ_NOOP
}

// ---- a stand-in project of the show's shape -----------------------------------------

// 139 ops in an entry block and 17 subroutines; the blur pass runs six times
// more through BlurMulti. Used when the build embeds no project.

// Symbols, labels and assets of the stand-in; numbering follows the show.
struct ShowShape {
  ByteWriter ops;
  std::vector<std::string> symbols;
  std::vector<test::AssetRecord> assets;
  uint32_t next_asset = 100;
  int op_count = 0;

  uint16_t sym(const std::string& name) {
    for (size_t i = 0; i < symbols.size(); ++i)
      if (symbols[i] == name) return uint16_t(i);
    symbols.push_back(name);
    return uint16_t(symbols.size() - 1);
  }
  uint32_t asset(Bytes data) {
    assets.push_back({next_asset, std::move(data)});
    return next_asset++;
  }
  uint32_t literal(float v) { return asset(ByteWriter{}.u8(0x02).f32(v).u8(0xFF).bytes); }
  uint32_t integer(uint32_t v) { return asset(ByteWriter{}.u8(0x01).u32(v).u8(0xFF).bytes); }
  uint32_t sync(const std::string& track) {
    return asset(
        ByteWriter{}.u8(0x03).u16(sym(track)).u8(0x03).u16(sym("sync")).u8(0xFD).u8(0xFF).bytes);
  }
  void op(const Bytes& b) {
    ops.raw(b);
    ++op_count;
  }
  void call(const std::string& l) { op(ByteWriter{}.u8(0xE2).u16(sym(l)).bytes); }
  void begin(const std::string& l) {
    op(ByteWriter{}.u8(0xE3).u16(sym(l)).bytes);
    op({0xE0});
  }
  void end() { op({0xE1}); }
  void uniform(const std::string& name, uint32_t expr) {
    op(ByteWriter{}.u8(0x02).u16(sym(name)).u32(expr).bytes);
  }
  // Three annotation markers, as the show writes before each texture bind.
  void markers(const char* buffer, const char* unit) {
    for (const char* text : {"Framebuffer Texture", buffer, unit}) {
      op(ByteWriter{}.u8(0x01).u16(sym(text)).bytes);
    }
  }
  void blur_pass(uint16_t source) {
    op(ByteWriter{}.u8(0x03).u32(1).u32(2).bytes);  // program
    op(ByteWriter{}.u8(0x10).u8(0).u16(3).bytes);   // bind slot 3
    markers(source == 1 ? "GBuffer" : "BlurBuffer2", "0");
    op(ByteWriter{}.u8(0x11).u16(source).u8(0).u32(integer(0)).u32(integer(0)).bytes);
    uniform("horizontal", literal(0.0f));
    op({0x04});
    op(ByteWriter{}.u8(0x10).u8(0).u16(4).bytes);  // bind slot 4
    markers("BlurBuffer", "0");
    op(ByteWriter{}.u8(0x11).u16(3).u8(0).u32(integer(0)).u32(integer(0)).bytes);
    uniform("horizontal", literal(1.0f));
    op({0x04});
  }
};

Bytes stand_in_blob(int& op_count) {
  ShowShape s;
  s.sym("Grid_00/00");
  s.op({0xE0});
  s.call("Grid_00/00");
  s.end();
  s.begin("Grid_00/00");
  s.call("Setup");
  s.call("RenderWithBloom");
  s.end();
  s.begin("Grid_00/06");
  s.end();
  s.begin("RenderToGBuffer");
  s.op(ByteWriter{}.u8(0x10).u8(0).u16(1).bytes);
  s.call("scene00");
  s.end();
  s.begin("Grid_00/0a");
  s.end();
  s.begin("scene00");
  s.op(ByteWriter{}.u8(0x03).u32(1).u32(2).bytes);
  s.op(ByteWriter{}.u8(0x05).u16(2).u32(3).u8(1).bytes);
  s.uniform("iTime", s.asset(ByteWriter{}.u8(0x04).u16(s.sym("TIME")).u8(0xFF).bytes));
  for (const char* name :
       {"sphereColorR", "sphereColorScale", "sphereColorR", "sphereColorG", "sphereColorB",
        "sphereColorA", "sphereMetallness", "sphereRoughness", "scene02ConeA", "scene02ConeB"}) {
    s.uniform(name, s.literal(0.5f));
  }
  for (const char* track : {"sceneSelector", "cam0", "cam1", "camMix", "camAngleOffset"}) {
    s.uniform(track, s.sync(track));
  }
  s.op({0x04});
  s.end();
  s.begin("Grid_01/00");
  s.end();
  s.begin("Setup");
  for (auto [slot, size] : {std::pair{1, 1024u}, {3, 512u}, {4, 256u}}) {
    s.op(ByteWriter{}
             .u8(0x09)
             .u16(uint16_t(slot))
             .u32(s.integer(size))
             .u32(s.integer(size))
             .u8(4)
             .u8(1)
             .u8(slot == 1 ? 1 : 0)
             .u8(0)
             .u8(0)
             .u8(0)
             .u8(0)
             .bytes);
  }
  s.end();
  s.begin("Grid_02/01");
  s.end();
  s.begin("RenderWithBloom");
  for (const char* l : {"RenderToGBuffer", "Blur", "BlurMulti", "Compose"}) s.call(l);
  s.end();
  s.begin("Grid_03/09");
  s.end();
  s.begin("Blur");
  s.blur_pass(1);
  s.end();
  s.begin("Grid_04/00");
  s.end();
  s.begin("BlurMulti");
  for (int i = 0; i < 6; ++i) s.call("BlurAgain");
  s.end();
  s.begin("Grid_04/09");
  s.end();
  s.begin("BlurAgain");
  s.blur_pass(4);
  s.end();
  s.begin("Grid_05/09");
  s.end();
  s.begin("Compose");
  s.op(ByteWriter{}.u8(0x10).u8(1).u16(0).bytes);
  s.op(ByteWriter{}.u8(0x03).u32(1).u32(4).bytes);
  s.markers("BlurBuffer2", "1.0");
  s.op(ByteWriter{}.u8(0x11).u16(4).u8(0).u32(s.integer(0)).u32(s.literal(1.0f)).bytes);
  s.markers("GBuffer", "0");
  s.op(ByteWriter{}.u8(0x11).u16(1).u8(0).u32(s.integer(0)).u32(s.integer(0)).bytes);
  s.op(ByteWriter{}.u8(0x06).u16(s.sym("bloomSampler")).u32(s.integer(1)).bytes);
  s.op(ByteWriter{}.u8(0x06).u16(s.sym("textureSampler")).u32(s.integer(0)).bytes);
  s.uniform("textureFactor", s.literal(1.0f));
  s.uniform("bloomFactor", s.literal(1.0f));
  s.uniform("gamma", s.sync("gamma"));
  s.uniform("exposure", s.sync("exposure"));
  s.uniform("mappingSplit", s.literal(0.0f));
  s.uniform("gammaSplit", s.literal(0.0f));
  s.op({0x04});
  s.end();
  op_count = s.op_count;

  uint16_t gamma = s.sym("gamma");
  std::vector<test::FloatKeyRecord> keys = {{0, s.sym("sceneSelector"), 5.0f, false},
                                            {0, gamma, 2.2f, false},
                                            {1, s.sym("exposure"), 1.0f, true}};
  return test::project_blob({test::ops_section(s.ops.bytes), test::symbols_section(s.symbols),
                             test::assets_section(s.assets),
                             test::timeline_section({3.0f, 30.0f}, keys, {})});
}

// The embedded project when the build has one and it is asked for, else
// the stand-in.
Bytes show_blob(bool want_embedded, int& op_count, bool& embedded) {
#if QZ_HAVE_EMBEDDED
  std::span<const uint8_t> blob = embedded_project_blob();
  if (want_embedded && !blob.empty()) {
    embedded = true;
    op_count = -1;
    return Bytes(blob.begin(), blob.end());
  }
#endif
  (void)want_embedded;
  embedded = false;
  return stand_in_blob(op_count);
}

// ---- the baseline: the compiled calls, replayed from C++ ------------------------------

using RuntimeFn = void (*)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);

struct RuntimeCall {
  RuntimeFn fn;
  uint64_t args[6];
};

// Follows the frame program as the processor would: register loads, calls
// into the block (labels) followed, calls outside it recorded with the
// argument registers they see. The generated code has no branches, so one
// walk visits every call of a frame in order.
void walk(const MemBlock& code, uint64_t at, std::vector<RuntimeCall>& calls, uint64_t reg[16]) {
  const uint8_t* p = code.base;
  while (at < code.len) {
    uint8_t b = p[at];
    if ((b == 0x48 || b == 0x49) && p[at + 1] >= 0xB8 && p[at + 1] <= 0xBF) {
      uint64_t v;
      std::memcpy(&v, p + at + 2, 8);
      reg[(b == 0x49 ? 8 : 0) + (p[at + 1] - 0xB8)] = v;
      at += 10;
    } else if (b == 0xFF && p[at + 1] == 0xD0) {
      uint64_t target = reg[0];
      if (target >= uint64_t(code.base) && target < uint64_t(code.base) + code.len) {
        walk(code, target - uint64_t(code.base), calls, reg);
      } else {
        // System V order: rdi(7), rsi(6), rdx(2), rcx(1), r8, r9.
        calls.push_back({reinterpret_cast<RuntimeFn>(target),
                         {reg[7], reg[6], reg[2], reg[1], reg[8], reg[9]}});
      }
      at += 2;
    } else if (b == 0xC3) {
      return;
    } else if (b == 0x48 && p[at + 1] == 0x83) {
      at += 4;  // sub / add rsp, K
    } else if (b == 0x48 && p[at + 1] == 0x89) {
      at += 3;  // mov rbp, rsp / mov rsp, rbp
    } else if (b == 0x41) {
      at += 2;  // push / pop r12 to r15
    } else {
      at += 1;  // push / pop of a low register
    }
  }
}

std::vector<RuntimeCall> frame_calls(const OpVm& vm) {
  std::vector<RuntimeCall> calls;
  uint64_t reg[16] = {};
  walk(vm.frame_jit.code(), 0, calls, reg);
  return calls;
}

__attribute__((noinline)) void run_baseline(const std::vector<RuntimeCall>& calls) {
  for (const RuntimeCall& c : calls)
    c.fn(c.args[0], c.args[1], c.args[2], c.args[3], c.args[4], c.args[5]);
}

// ---- the engine under test ------------------------------------------------------------------

struct Fixture {
  std::unique_ptr<OpVm> vm;
  std::vector<RuntimeCall> calls;
  int op_count = 0;
  bool embedded = false;

  explicit Fixture(bool want_embedded) {
    install_noop_gl();
    vm = build_opvm(show_blob(want_embedded, op_count, embedded));
    vm->run_init();
    vm->tick();  // the first tick creates "TIME" and sizes the stack
    calls = frame_calls(*vm);
  }
  std::string label() const {
    return embedded ? "embedded project" : "stand-in, " + std::to_string(op_count) + " ops";
  }
};

// range(0): 1 for the embedded project (when built in), 0 for the stand-in.
Fixture& fixture(int64_t which) {
  static Fixture embedded(true);
  static Fixture stand_in(false);
  return which == 1 ? embedded : stand_in;
}

void BM_TickCompiled(benchmark::State& state) {
  Fixture& f = fixture(state.range(0));
  uint64_t before = allocation_count();
  for (auto _ : state) benchmark::DoNotOptimize(f.vm->tick());
  uint64_t allocations = allocation_count() - before;
  state.counters["allocs_per_item"] = double(allocations) / double(state.iterations());
  state.counters["runtime_calls"] = double(f.calls.size());
  state.SetLabel(f.label());
}
BENCHMARK(BM_TickCompiled)->Arg(1)->Arg(0);

void BM_TickBaseline(benchmark::State& state) {
  Fixture& f = fixture(state.range(0));
  uint64_t before = allocation_count();
  for (auto _ : state) run_baseline(f.calls);
  state.counters["allocs_per_item"] =
      double(allocation_count() - before) / double(state.iterations());
  state.counters["runtime_calls"] = double(f.calls.size());
  state.SetLabel(f.label());
}
BENCHMARK(BM_TickBaseline)->Arg(1)->Arg(0);

}  // namespace
}  // namespace qz

int main(int argc, char** argv) {
  using qz::bench::counter_targets;
  using qz::bench::time_targets;
  for (auto [arg, what] : {std::pair{"1", "embedded project"}, {"0", "stand-in"}}) {
    std::string compiled = std::string("BM_TickCompiled/") + arg;
    time_targets().push_back({std::string("tick (") + what + ") over the same calls from C++",
                              compiled, std::string("BM_TickBaseline/") + arg, 1.3});
    counter_targets().push_back(
        {std::string("tick (") + what + ") allocations per tick", compiled, "allocs_per_item", 0});
  }
  return qz::bench::run_benchmarks(argc, argv);
}
