// The audio thread's state: the tune ring it plays and the two feedback delay
// lines of the echo. Pure code; the device layer calls the fill operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/audio_lock.h"
#include "audio/sample_ring.h"

namespace qz::audio {

constexpr float kEchoGain = 0.45f;   // feedback of each delay line; 0.9 in total

struct DelayLineShape {
  uint64_t size;   // samples
  uint64_t skip;   // read position after set-up; delay = size - skip + 2
};
// 226 and 450 samples of interleaved stereo: 113 and 225 frames.
constexpr DelayLineShape kDelayLines[2] = {{1024, 800}, {2048, 1600}};

struct OutputMixer {
  explicit OutputMixer(std::shared_ptr<SharedRing> tune_ring);

  // Writes n samples of the echoed tune: out = tune + 0.45 x (each line's
  // oldest sample), then out goes into every line. Takes the tune ring's lock
  // for the whole buffer.
  void fill_float(float* out, size_t n);
  // Buffers of 16-bit kinds carry no music: unsigned ones get 32767, signed
  // ones 0, in every sample.
  static void fill_u16(uint16_t* out, size_t n);
  static void fill_s16(int16_t* out, size_t n);

  AudioLock lock;                      // held by the audio thread for its whole life
  std::shared_ptr<SharedRing> source;  // the rendered tune, with its own lock
  std::vector<SampleRing> delays;      // in the order of kDelayLines
};

std::shared_ptr<OutputMixer> make_output_mixer(std::shared_ptr<SharedRing> tune_ring);

}  // namespace qz::audio
