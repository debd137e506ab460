// The audio thread's data callback: one buffer of 1,024 stereo float frames
// filled by the show's mixer (tune ring and both echo lines), beside a memcpy
// of the same 2,048 floats out of the tune ring, the least a callback can
// do. Both move on through the 13 MB ring from one buffer to the next,
// wrapping as the show does, so both read the tune from memory, not from a
// cache that holds one buffer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "audio/show_music.h"
#include "bench/bench_report.h"

namespace {

using namespace qz::audio;

constexpr size_t kBufferSamples = 1024 * kOutputChannels;

ShowMusic& show_music() {
  static ShowMusic music = render_show_music();
  return music;
}

void BM_CopyBaseline(benchmark::State& state) {
  std::span<const float> tune = show_music().tune_ring->ring.samples();
  std::vector<float> to(kBufferSamples);
  size_t at = 0;
  qz::bench::AllocationCounter allocations;
  for (auto _ : state) {
    size_t first = std::min(kBufferSamples, tune.size() - at);
    std::memcpy(to.data(), tune.data() + at, first * sizeof(float));
    std::memcpy(to.data() + first, tune.data(), (kBufferSamples - first) * sizeof(float));
    at = (at + kBufferSamples) % tune.size();
    benchmark::ClobberMemory();
  }
  allocations.done(state);
}
BENCHMARK(BM_CopyBaseline);

// For comparison: a copy of one buffer that stays in the cache.
void BM_CopyCachedBuffer(benchmark::State& state) {
  std::vector<float> from(kBufferSamples, 0.25f);
  std::vector<float> to(kBufferSamples);
  qz::bench::AllocationCounter allocations;
  for (auto _ : state) {
    benchmark::DoNotOptimize(from.data());
    std::memcpy(to.data(), from.data(), kBufferSamples * sizeof(float));
    benchmark::ClobberMemory();
  }
  allocations.done(state);
}
BENCHMARK(BM_CopyCachedBuffer);

// For comparison: the mix done one pop and push per sample, on rings of
// the show's shapes, as the mixer once did.
void BM_MixPerSample(benchmark::State& state) {
  SampleRing tune = show_music().tune_ring->ring;
  OutputMixer shapes(make_shared_ring(1));
  std::vector<float> buffer(kBufferSamples);
  qz::bench::AllocationCounter allocations;
  for (auto _ : state) {
    for (float& out : buffer) {
      float dry = tune.pop();
      float echo = 0.0f;
      for (SampleRing& line : shapes.delays) echo = echo + line.pop() * kEchoGain;
      out = dry + echo;
      for (SampleRing& line : shapes.delays) line.push(out);
    }
    benchmark::ClobberMemory();
  }
  allocations.done(state);
}
BENCHMARK(BM_MixPerSample);

void BM_AudioCallback(benchmark::State& state) {
  OutputMixer& mixer = *show_music().mixer;
  std::vector<float> buffer(kBufferSamples);
  qz::bench::AllocationCounter allocations;
  for (auto _ : state) {
    mixer.fill_float(buffer.data(), buffer.size());
    benchmark::ClobberMemory();
  }
  allocations.done(state);
}
BENCHMARK(BM_AudioCallback);

}  // namespace

int main(int argc, char** argv) {
  qz::bench::time_targets().push_back({"audio callback (1,024 float frames) over memcpy",
                                       "BM_AudioCallback", "BM_CopyBaseline", 4.0});
  qz::bench::time_targets().push_back({"audio callback over a memcpy of one cached buffer",
                                       "BM_AudioCallback", "BM_CopyCachedBuffer", 0});
  qz::bench::time_targets().push_back({"one pop and push per sample over memcpy",
                                       "BM_MixPerSample", "BM_CopyBaseline", 0});
  qz::bench::counter_targets().push_back(
      {"audio callback allocations per buffer", "BM_AudioCallback", "allocs_per_item", 0});
  return qz::bench::run_benchmarks(argc, argv);
}
