// The echo: two feedback delay lines fed with the output itself, so
// out[k] = x[k] + 0.45 out[k - 226] + 0.45 out[k - 450]. Nothing clips it.
#include "audio/output_mixer.h"

#include <algorithm>

namespace qz::audio {
namespace {

// One run of the mix, with the arithmetic of one sample at a time: the dry
// sample, plus each line's oldest sample times the gain, summed in line order.
void mix_run(const float* __restrict dry, const float* __restrict first,
             const float* __restrict second, float* __restrict out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    float echo = 0.0f + first[i] * kEchoGain;
    echo = echo + second[i] * kEchoGain;
    out[i] = dry[i] + echo;
  }
}

}  // namespace

OutputMixer::OutputMixer(std::shared_ptr<SharedRing> tune_ring) : source(std::move(tune_ring)) {
  delays.reserve(std::size(kDelayLines));
  for (const DelayLineShape& shape : kDelayLines) {
    delays.emplace_back(shape.size);
    delays.back().skip(shape.skip);
  }
}

void OutputMixer::fill_float(float* out, size_t n) {
  std::lock_guard<std::mutex> guard(source->lock);
  SampleRing& tune = source->ring;
  if (delays.size() != 2) {
    // Not the show's two lines: one sample at a time, every line in order.
    for (size_t i = 0; i < n; ++i) {
      float dry = tune.pop();
      float echo = 0.0f;
      for (SampleRing& line : delays) echo = echo + line.pop() * kEchoGain;
      float mixed = dry + echo;
      out[i] = mixed;
      for (SampleRing& line : delays) line.push(mixed);
    }
    return;
  }
  // In runs that read nothing the same run writes (at most the shorter
  // line's delay) and that stop where any ring wraps. Within a run every
  // sample comes out as it would one pop and push at a time.
  SampleRing& first = delays[0];
  SampleRing& second = delays[1];
  for (size_t done = 0; done < n;) {
    uint64_t run = std::min<uint64_t>({n - done, tune.contiguous_reads(),
                                       first.contiguous_reads(), second.contiguous_reads(),
                                       first.pops_before_own_pushes(),
                                       second.pops_before_own_pushes()});
    std::span<const float> dry = tune.pop_run(run);
    std::span<const float> a = first.pop_run(run);
    std::span<const float> b = second.pop_run(run);
    std::span<const float> mixed(out + done, run);
    mix_run(dry.data(), a.data(), b.data(), out + done, run);
    first.push_run(mixed);
    second.push_run(mixed);
    done += run;
  }
}

void OutputMixer::fill_u16(uint16_t* out, size_t n) { std::fill(out, out + n, uint16_t{32767}); }

void OutputMixer::fill_s16(int16_t* out, size_t n) { std::fill(out, out + n, int16_t{0}); }

std::shared_ptr<OutputMixer> make_output_mixer(std::shared_ptr<SharedRing> tune_ring) {
  return std::make_shared<OutputMixer>(std::move(tune_ring));
}

}  // namespace qz::audio
