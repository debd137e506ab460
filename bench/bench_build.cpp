// The show's own work before its window opens: the engine build from the
// embedded project beside `deserialize` of the same bytes alone (the part of
// the build that only reads the blob), the tune render with its ring, and
// both together as start-up runs them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "audio/show_music.h"
#include "bench/bench_report.h"
#include "content/embedded_project.h"
#include "engine/op_vm.h"
#include "funcs/func_registry.h"
#include "project/project_model.h"

namespace {

using qz::bench::Clock;
using qz::bench::seconds_since;

std::vector<uint8_t> blob_copy() {
  std::span<const uint8_t> blob = qz::embedded_project_blob();
  return std::vector<uint8_t>(blob.begin(), blob.end());
}

void BM_Deserialize(benchmark::State& state) {
  std::vector<uint8_t> blob = blob_copy();
  qz::bench::AllocationCounter allocations;
  for (auto _ : state) {
    qz::ProjectModel model = qz::deserialize(blob);
    benchmark::DoNotOptimize(model.ops.data());
  }
  allocations.done(state);
}
BENCHMARK(BM_Deserialize)->Unit(benchmark::kMicrosecond);

// Times `work` on a fresh copy of the blob per iteration; the copy and the
// release of what `work` returns are outside the time.
template <class Work>
void time_with_blob(benchmark::State& state, Work work) {
  uint64_t allocations = 0;
  for (auto _ : state) {
    std::vector<uint8_t> blob = blob_copy();
    uint64_t before = qz::allocation_count();
    Clock::time_point start = Clock::now();
    auto result = work(std::move(blob));
    state.SetIterationTime(seconds_since(start));
    allocations += qz::allocation_count() - before;
    benchmark::DoNotOptimize(result);
  }
  state.counters["allocs_per_item"] = double(allocations) / double(state.iterations());
}

// The build takes its blob by value, as start-up hands over its copy.
void BM_EngineBuild(benchmark::State& state) {
  time_with_blob(state, [](std::vector<uint8_t> blob) { return qz::build_opvm(std::move(blob)); });
}
BENCHMARK(BM_EngineBuild)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Start-up's steps 1 to 8 without the audio thread: ring, synthesizer, the
// whole tune, then the engine.
void BM_OwnWorkBeforeWindow(benchmark::State& state) {
  time_with_blob(state, [](std::vector<uint8_t> blob) {
    qz::audio::ShowMusic music = qz::audio::render_show_music();
    return std::pair(std::move(music), qz::build_opvm(std::move(blob)));
  });
}
BENCHMARK(BM_OwnWorkBeforeWindow)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qz::bench::time_targets().push_back(
      {"engine build over deserialize alone", "BM_EngineBuild", "BM_Deserialize", 0});
  qz::bench::time_targets().push_back(
      {"tune and engine build before the window", "BM_OwnWorkBeforeWindow", "", 40.0});
  return qz::bench::run_benchmarks(argc, argv);
}
