// The show's music as the preview plays it: the rendered tune through the
// show's own mixer and echo, from any sample on. A seek moves the tune ring's
// read position and starts a fresh mixer, so the echo's delay lines are empty
// after it, as they are at the start of the show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/show_music.h"

namespace qz::preview {

// The first sample of the output stream at show time `seconds`: whole frames
// of 44100 per second, two samples each.
uint64_t music_sample_at(double seconds);

// The show time of output sample `sample` (the start of its frame).
double music_time_of(uint64_t sample);

class PreviewMusic {
 public:
  // Renders the whole tune (as the show does before it starts); silent and
  // at sample 0 until told otherwise.
  PreviewMusic();

  // From the next buffer on, the stream plays from output sample `sample`
  // with the echo empty.
  void seek(uint64_t sample);
  // Whether the stream plays the music or silence; silence does not move it.
  void set_playing(bool playing);

  // The device's data callback: `n` samples of float stereo.
  void fill(float* out, size_t n);

 private:
  std::mutex lock_;                        // guards everything below; the device thread takes it
  audio::ShowMusic music_;                 // the tune ring and the synthesizer that rendered it
  std::shared_ptr<audio::OutputMixer> mixer_;  // the echo since the last seek
  bool playing_ = false;
};

// `count` samples of what the preview plays after a seek to output sample
// `first`: the mixer started there, with the echo empty.
std::vector<float> music_after_seek(uint64_t first, uint64_t count);

}  // namespace qz::preview
