// The show's own work before its window opens: the engine build from the
// embedded project beside `deserialize` of the same bytes alone (the part of
// the build that only reads the blob), the tune render with its ring, and
// both together as start-up runs them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "audio/show_music.h"
#include "bench/bench_report.h"
#include "content/embedded_project.h"
#include "engine/op_vm.h"
#include "funcs/func_registry.h"
#include "project/project_model.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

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

// The build takes its blob by value, as start-up hands over its copy; the
// copy and the engine's release are outside the time.
void BM_EngineBuild(benchmark::State& state) {
  uint64_t allocations = 0;
  for (auto _ : state) {
    std::vector<uint8_t> blob = blob_copy();
    uint64_t before = qz::allocation_count();
    Clock::time_point start = Clock::now();
    std::unique_ptr<qz::OpVm> engine = qz::build_opvm(std::move(blob));
    state.SetIterationTime(seconds_since(start));
    allocations += qz::allocation_count() - before;
    benchmark::DoNotOptimize(engine.get());
  }
  state.counters["allocs_per_item"] = double(allocations) / double(state.iterations());
}
BENCHMARK(BM_EngineBuild)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Start-up's steps 1 to 8 without the audio thread: ring, synthesizer, the
// whole tune, then the engine.
void BM_OwnWorkBeforeWindow(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<uint8_t> blob = blob_copy();
    Clock::time_point start = Clock::now();
    qz::audio::ShowMusic music = qz::audio::render_show_music();
    std::unique_ptr<qz::OpVm> engine = qz::build_opvm(std::move(blob));
    state.SetIterationTime(seconds_since(start));
    benchmark::DoNotOptimize(engine.get());
  }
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
