// The echo: two feedback delay lines fed with the output itself, so
// out[k] = x[k] + 0.45 out[k - 226] + 0.45 out[k - 450]. Nothing clips it.
#include "audio/output_mixer.h"

#include <algorithm>

#include "common/share.h"

namespace qz::audio {
namespace {

// One run of the mix, with the arithmetic of one sample at a time: the dry
// sample, plus each line's oldest sample times the gain, summed in line
// order; the result goes out and into both lines. Built for AVX2 as well
// where the platform can choose at load time (AVX-512 was quicker on an idle
// machine but three times slower on a busy one); the operations and their
// order are the same in every version.
// (Not under a sanitizer, whose start-up must come before any resolver.)
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QZ_MIX_SANITIZED 1
#endif
#endif
#if defined(__linux__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(QZ_MIX_SANITIZED)
__attribute__((target_clones("avx2", "default")))
#endif
void mix_run(const float* __restrict dry, const float* __restrict first,
             const float* __restrict second, float* __restrict out,
             float* __restrict into_first, float* __restrict into_second, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    float echo = 0.0f + first[i] * kEchoGain;
    echo = echo + second[i] * kEchoGain;
    float mixed = dry[i] + echo;
    out[i] = mixed;
    into_first[i] = mixed;
    into_second[i] = mixed;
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
  std::lock_guard<AudioLock> guard(source->lock);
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
    uint64_t run = std::min<uint64_t>(
        {n - done, tune.contiguous_reads(), first.contiguous_reads(), second.contiguous_reads(),
         first.contiguous_writes(), second.contiguous_writes(), first.pops_before_own_pushes(),
         second.pops_before_own_pushes()});
    const float* dry = tune.pop_run(run).data();
    const float* a = first.pop_run(run).data();
    const float* b = second.pop_run(run).data();
    mix_run(dry, a, b, out + done, first.write_run(run).data(), second.write_run(run).data(), run);
    done += run;
  }
}

void OutputMixer::fill_u16(uint16_t* out, size_t n) { std::fill(out, out + n, uint16_t{32767}); }

void OutputMixer::fill_s16(int16_t* out, size_t n) { std::fill(out, out + n, int16_t{0}); }

std::shared_ptr<OutputMixer> make_output_mixer(std::shared_ptr<SharedRing> tune_ring) {
  return share_new<OutputMixer>(std::move(tune_ring));
}

}  // namespace qz::audio
