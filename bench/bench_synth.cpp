// render(36.0) of the show's tune beside a baseline: the same count of 64-bit
// sines (one per frame) in a plain loop with the oscillator's float order.
// The render's counter "vs_baseline" is its time over the baseline's, both
// measured in this run.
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

namespace {

using Clock = std::chrono::steady_clock;
using namespace qz::audio;

constexpr uint64_t kRenderedFrames = 1'587'159;   // 3599 blocks of 441
double g_baseline_seconds = 0.0;                   // per iteration, set by the baseline

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_SineBaseline(benchmark::State& state) {
  double total = 0.0;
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
    total += seconds_since(start);
  }
  g_baseline_seconds = total / double(state.iterations());
  state.counters["frames"] = double(kRenderedFrames);
}
BENCHMARK(BM_SineBaseline)->Unit(benchmark::kMillisecond);

void BM_RenderTune(benchmark::State& state) {
  double total = 0.0;
  for (auto _ : state) {
    // A fresh ring and synthesizer each time: the zero fill is not the render.
    state.PauseTiming();
    auto ring = make_shared_ring(kTuneRingSamples);
    Synth synth(show_tune(), ring, make_output_mixer(ring));
    state.ResumeTiming();
    Clock::time_point start = Clock::now();
    synth.render(kTuneSeconds);
    total += seconds_since(start);
    benchmark::DoNotOptimize(ring->ring.samples().data());
  }
  double per_iteration = total / double(state.iterations());
  state.counters["frames"] = double(kRenderedFrames);
  if (g_baseline_seconds > 0.0) state.counters["vs_baseline"] = per_iteration / g_baseline_seconds;
}
BENCHMARK(BM_RenderTune)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
