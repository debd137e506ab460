// The show's music as start-up prepares it: the tune ring, the mixer with its
// echo, and the synthesizer after it has rendered the whole tune. The show and
// quenzel-tool both start from here, so they play the same samples.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/output_mixer.h"
#include "audio/sample_ring.h"
#include "audio/synth.h"
#include "project/tune_section.h"

namespace qz::audio {

constexpr uint64_t kTuneRingSamples = 3'263'400;   // 44100 x 74: 37 s of stereo
constexpr float kTuneSeconds = 36.0f;              // rendered once, before the audio starts
constexpr uint32_t kOutputRate = 44100;            // frames per second of the ring
constexpr uint32_t kOutputChannels = 2;            // interleaved left, right

struct ShowMusic {
  std::shared_ptr<SharedRing> tune_ring;   // the main thread's reference
  std::shared_ptr<OutputMixer> mixer;      // handed to the audio thread
  std::unique_ptr<Synth> synth;            // kept until the exit sequence
};

// A project's own tune is rendered for its own length and this much more,
// so that its last release and the echo's tail are in the ring; the ring
// holds a second of silence more, as the show's does, before it repeats.
constexpr uint32_t kProjectTuneTailSeconds = 1;

// How a tune is rendered: seconds asked of the synthesizer, and the ring.
struct TunePlan {
  float seconds;          // the show's tune: kTuneSeconds
  uint64_t ring_samples;  // the show's tune: kTuneRingSamples
};

// The show's tune when `tune` has no voices; else the project's, its length
// (the longest voice) rounded up to whole seconds, plus the tail.
TunePlan tune_plan(const TuneVoices& tune);

// Builds the ring, the tune, the mixer and the synthesizer, and renders the
// tune into the ring: the project's own `tune`, or without voices the show's.
// Nothing is synthesized after this returns.
ShowMusic render_show_music(const TuneVoices& tune = {});

// `count` samples of what the output stream plays, from sample `first` on
// (interleaved, so a frame is kOutputChannels samples): the samples the audio
// thread's data callback writes, whatever its buffer size. The mixer runs
// from the very first sample, since the echo carries its history.
std::vector<float> show_music_samples(uint64_t first, uint64_t count, const TuneVoices& tune = {});

}  // namespace qz::audio
