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

// Builds the ring, the tune, the mixer and the synthesizer, and renders the
// tune into the ring. Nothing is synthesized after this returns.
ShowMusic render_show_music();

// `count` samples of what the output stream plays, from sample `first` on
// (interleaved, so a frame is kOutputChannels samples): the samples the audio
// thread's data callback writes, whatever its buffer size. The mixer runs
// from the very first sample, since the echo carries its history.
std::vector<float> show_music_samples(uint64_t first, uint64_t count);

}  // namespace qz::audio
