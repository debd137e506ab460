// render(36.0) of the show's tune beside a baseline: the same count of 64-bit
// sines (one per frame) in a plain loop with the oscillator's float order.
// The target line compares the medians of both, measured in this run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>

#include "audio/output_mixer.h"
#include "audio/sample_ring.h"
#include "audio/show_music.h"
#include "audio/synth.h"
#include "audio/tune.h"
#include "bench/bench_report.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace qz::audio;

constexpr uint64_t kRenderedFrames = 1'587'159;   // 3599 blocks of 441

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_SineBaseline(benchmark::State& state) {
  qz::bench::AllocationCounter allocations;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    float phase = 0.0f;
    float sum = 0.0f;
    const float frequency = 329.62756f;
    for (uint64_t i = 0; i < kRenderedFrames; ++i) {
      phase = (frequency * 6.282f) / 44100.0f + phase;
      sum = sum + float(std::sin(double(phase * 0.5f)));
    }
    benchmark::DoNotOptimize(sum);
    state.SetIterationTime(seconds_since(start));
  }
  allocations.done(state);
  state.counters["frames"] = double(kRenderedFrames);
}
BENCHMARK(BM_SineBaseline)->UseManualTime()->Unit(benchmark::kMillisecond);

// Only the render is timed (and counted): a fresh ring and synthesizer each
// time, made outside, since the ring's zero fill is not the render.
void BM_RenderTune(benchmark::State& state) {
  uint64_t allocations = 0;
  for (auto _ : state) {
    auto ring = make_shared_ring(kTuneRingSamples);
    Synth synth(show_tune(), ring, make_output_mixer(ring));
    uint64_t before = qz::allocation_count();
    Clock::time_point start = Clock::now();
    synth.render(kTuneSeconds);
    state.SetIterationTime(seconds_since(start));
    allocations += qz::allocation_count() - before;
    benchmark::DoNotOptimize(ring->ring.samples().data());
  }
  state.counters["frames"] = double(kRenderedFrames);
  state.counters["allocs_per_item"] = double(allocations) / double(state.iterations());
}
BENCHMARK(BM_RenderTune)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qz::bench::time_targets().push_back(
      {"render(36.0) over the same sines in a plain loop", "BM_RenderTune", "BM_SineBaseline",
       1.2});
  // A render is one item: its few scratch blocks are allowed, per-sample work is not.
  qz::bench::counter_targets().push_back(
      {"render(36.0) allocations per render", "BM_RenderTune", "allocs_per_item", 4});
  return qz::bench::run_benchmarks(argc, argv);
}
