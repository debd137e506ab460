// The echo: two feedback delay lines fed with the output itself, so
// out[k] = x[k] + 0.45 out[k - 226] + 0.45 out[k - 450]. Nothing clips it.
#include "audio/output_mixer.h"

#include <algorithm>

namespace qz::audio {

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
  for (size_t i = 0; i < n; ++i) {
    float dry = tune.pop();
    float echo = 0.0f;
    for (SampleRing& line : delays) echo = echo + line.pop() * kEchoGain;
    float mixed = dry + echo;
    out[i] = mixed;
    for (SampleRing& line : delays) line.push(mixed);
  }
}

void OutputMixer::fill_u16(uint16_t* out, size_t n) { std::fill(out, out + n, uint16_t{32767}); }

void OutputMixer::fill_s16(int16_t* out, size_t n) { std::fill(out, out + n, int16_t{0}); }

std::shared_ptr<OutputMixer> make_output_mixer(std::shared_ptr<SharedRing> tune_ring) {
  return std::make_shared<OutputMixer>(std::move(tune_ring));
}

}  // namespace qz::audio
