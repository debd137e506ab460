// The synthesizer. Word handling happens only at block boundaries, so note
// starts and ends fall on 10 ms steps and the fraction of a unit that does not
// fill a block stays in the countdown.
#include "audio/synth.h"

#include <cmath>
#include <mutex>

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

// Toward zero to unsigned 64 bits: negative and NaN give 0, values beyond the
// range give the largest count (so an absurd request fails the room check).
uint64_t trunc_to_u64_saturating(float x) {
  if (!(x > 0.0f)) return 0;
  if (x >= 18446744073709551616.0f) return UINT64_MAX;
  return static_cast<uint64_t>(x);
}

// Attack from any level, decay to the sustain level, release to silence.
void advance_envelope(Voice& v) {
  switch (v.state) {
    case EnvelopeState::Attack:
      v.level = v.level + v.step;
      if (v.level >= 1.0f) {
        v.level = 1.0f;
        v.state = EnvelopeState::Decay;
      }
      break;
    case EnvelopeState::Decay:
      v.level = v.level - v.step;
      if (v.level <= v.sustain) {
        v.level = v.sustain;
        v.state = EnvelopeState::Sustain;
      }
      break;
    case EnvelopeState::Release:
      v.level = v.level - v.step;
      if (v.level <= 0.0f) {
        v.level = 0.0f;
        v.state = EnvelopeState::Off;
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
  // The exponent in 32-bit, the power in 64-bit, then narrowed.
  float exponent = (float(note) - 69.0f) / 12.0f;
  return 440.0f * float(std::pow(2.0, double(exponent)));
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
  phase = (frequency * kPhaseScale) / kPhaseRate + phase;
  float s = float(std::sin(double(phase * 0.5f)));
  float edge = std::fabs(s) > kEdgeThreshold ? (std::signbit(s) ? -kEdgeHeight : kEdgeHeight) : 0.0f;
  advance_envelope(*this);
  float shape = kSineShare * s + edge;
  // A silent voice brings its phase back to at most pi, by pi per frame.
  if (level == 0.0f && phase > kPi) phase = phase + (-kPi);
  return level * shape;
}

Synth::Synth(std::vector<TuneWord> tune, std::shared_ptr<SharedRing> tune_ring,
             std::shared_ptr<OutputMixer> output_mixer)
    : mixer(std::move(output_mixer)), ring(std::move(tune_ring)) {
  voices.emplace_back(std::move(tune));
}

void Synth::render(float seconds) {
  std::lock_guard<std::mutex> guard(ring->lock);
  SampleRing& out = ring->ring;
  uint64_t free = out.free_space();
  uint64_t frames = trunc_to_u64_saturating(sample_rate * seconds);
  uint64_t per_frame = trunc_to_u64_saturating(channels);
  if (per_frame == 0) fatal_divide_by_zero();
  if (free / per_frame < frames) fatal("Not enough space in buffer");
  uint64_t block = trunc_to_u64_saturating(sample_rate * kBlockSeconds);
  // A rate below 100 Hz gives empty blocks, which could never pay off the debt.
  if (block == 0) return;

  owed_frames += frames;
  // Only while more than a block is owed: the last block's worth stays owed.
  while (owed_frames > block) {
    for (Voice& v : voices) v.take_due_words();
    for (uint64_t i = 0; i < block; ++i) {
      float left = 0.0f;
      float right = 0.0f;
      for (Voice& v : voices) {
        float sample = v.next_sample();
        left = left + sample;
        right = right + sample;
      }
      out.push(left);
      out.push(right);
    }
    owed_frames -= block;
  }
}

}  // namespace qz::audio
