// The synthesizer. Word handling happens only at block boundaries, so note
// starts and ends fall on 10 ms steps and the fraction of a unit that does not
// fill a block stays in the countdown.
#include "audio/synth.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "common/convert.h"
#include "common/fatal.h"

namespace qz::audio {
namespace {

constexpr float kPhaseScale = 6.282f;      // not 2 pi: notes sound at about half their frequency
constexpr float kPhaseRate = 44100.0f;     // a constant, not the synth's sample-rate field
constexpr float kPi = 3.1415927f;
constexpr float kEdgeThreshold = 0.75f;    // beyond this |sine| a square step is added
constexpr float kEdgeHeight = 0.05f;
constexpr float kSineShare = 0.95f;
constexpr float kBlockSeconds = 0.01f;

// Attack from any level, decay to the sustain level, release to silence.
void advance_envelope(float& level, EnvelopeState& state, float sustain, float step) {
  switch (state) {
    case EnvelopeState::Attack:
      level = level + step;
      if (level >= 1.0f) {
        level = 1.0f;
        state = EnvelopeState::Decay;
      }
      break;
    case EnvelopeState::Decay:
      level = level - step;
      if (level <= sustain) {
        level = sustain;
        state = EnvelopeState::Sustain;
      }
      break;
    case EnvelopeState::Release:
      level = level - step;
      if (level <= 0.0f) {
        level = 0.0f;
        state = EnvelopeState::Off;
      }
      break;
    case EnvelopeState::Sustain:
    case EnvelopeState::Off:
      break;
  }
}

}  // namespace

float note_frequency(uint8_t note) {
  if (note == 0) return 0.0f;
  // The exponent in 32-bit, the power of two in 64-bit, then narrowed.
  // (exp2 rather than pow(2, x): the same float for every note, with the C
  // libraries of both platforms, and less of the runtime's maths.)
  float exponent = (float(note) - 69.0f) / 12.0f;
  return 440.0f * float(std::exp2(double(exponent)));
}

void Voice::take_due_words() {
  countdown = countdown + (-0.01f);
  while (countdown < 0.0f) {
    // Past the last word the countdown keeps falling and nothing happens.
    if (cursor >= tune.size()) return;
    TuneWord word = tune[cursor];
    float next = note_frequency(tune_note(word));
    if (next == 0.0f) {
      state = EnvelopeState::Release;   // frequency keeps sounding while it fades
    } else {
      state = EnvelopeState::Attack;    // from the current level, not from 0
      frequency = next;
    }
    countdown = float(tune_duration(word)) * unit + countdown;
    cursor = cursor + 1;
  }
}

float Voice::next_sample() {
  float sample = 0.0f;
  float level_scratch = 0.0f;
  render_block({&sample, 1}, {&level_scratch, 1});
  return sample;
}

void Voice::render_block(std::span<float> samples, std::span<float> levels) {
  const size_t n = samples.size();
  float* __restrict out = samples.data();
  float* __restrict level_of = levels.data();
  // 1. Phase and envelope, frame by frame, in locals: each frame's sine
  //    argument goes to `out`, its level to `levels`. The frequency is fixed
  //    within a block, so the phase step is computed once.
  const float phase_step = (frequency * kPhaseScale) / kPhaseRate;
  float p = phase;
  float l = level;
  EnvelopeState st = state;
  const float hold = sustain;
  const float change = step;
  for (size_t i = 0; i < n; ++i) {
    p = phase_step + p;
    out[i] = p * 0.5f;
    advance_envelope(l, st, hold, change);
    level_of[i] = l;
    // A silent voice brings its phase back to at most pi, by pi per frame.
    if (l == 0.0f && p > kPi) p = p + (-kPi);
  }
  phase = p;
  level = l;
  state = st;
  // 2. The sines alone, in 64-bit, narrowed.
  for (size_t i = 0; i < n; ++i) out[i] = float(std::sin(double(out[i])));
  // 3. Edge, shape and level: nothing here depends on the frame before.
  for (size_t i = 0; i < n; ++i) {
    float s = out[i];
    // The step takes the sine's sign bit, as copysign does.
    float edge = std::fabs(s) > kEdgeThreshold ? std::copysign(kEdgeHeight, s) : 0.0f;
    out[i] = level_of[i] * (kSineShare * s + edge);
  }
}

Synth::Synth(std::vector<TuneWord> tune, std::shared_ptr<SharedRing> tune_ring,
             std::shared_ptr<OutputMixer> output_mixer)
    : mixer(std::move(output_mixer)), ring(std::move(tune_ring)) {
  voices.emplace_back(std::move(tune));
}

void Synth::render(float seconds) {
  std::lock_guard<AudioLock> guard(ring->lock);
  SampleRing& out = ring->ring;
  uint64_t free = out.free_space();
  // Negative and NaN counts are 0, counts beyond 64 bits the largest, so an
  // absurd request fails the room check.
  uint64_t frames = saturate_to_u64(sample_rate * seconds);
  uint64_t per_frame = saturate_to_u64(channels);
  if (per_frame == 0) fatal_divide_by_zero();
  if (free / per_frame < frames) fatal("Not enough space in buffer");
  uint64_t block = saturate_to_u64(sample_rate * kBlockSeconds);
  // A rate below 100 Hz gives empty blocks, which could never pay off the debt.
  if (block == 0) return;

  owed_frames += frames;
  // One block at a time: each voice renders its block whole, the voices are
  // summed frame by frame in voice order, and the block goes into the ring
  // as interleaved pairs (both channels carry the same sum).
  std::vector<float> voice_block(block);
  std::vector<float> levels(block);
  std::vector<float> mix(block);
  std::vector<float> frames_out(block * 2);
  // Only while more than a block is owed: the last block's worth stays owed.
  while (owed_frames > block) {
    for (Voice& v : voices) v.take_due_words();
    std::fill(mix.begin(), mix.end(), 0.0f);
    for (Voice& v : voices) {
      v.render_block(voice_block, levels);
      for (uint64_t i = 0; i < block; ++i) mix[i] = mix[i] + voice_block[i];
    }
    for (uint64_t i = 0; i < block; ++i) {
      frames_out[2 * i] = mix[i];
      frames_out[2 * i + 1] = mix[i];
    }
    out.push_run(frames_out);
    owed_frames -= block;
  }
}

}  // namespace qz::audio
