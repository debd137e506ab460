// The music as the preview plays it: the show's rendered tune through the
// show's own mixer and echo, or a maker's own music from a WAV file, from
// any sample on. A seek moves the read position and empties the echo's delay
// lines, as they are at the start of the show. A loop returns to its start
// inside the mixing, on the exact sample, with the echo emptied as by a seek.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/show_music.h"

namespace qz {
struct WavMusic;
}

namespace qz::preview {

using qz::TuneVoices;

// The first sample of the output stream at show time `seconds`: whole frames
// of `rate` per second, two samples each.
uint64_t music_sample_at(double seconds, uint32_t rate = audio::kOutputRate);

// The show time of output sample `sample` (the start of its frame).
double music_time_of(uint64_t sample, uint32_t rate = audio::kOutputRate);

class PreviewMusic {
 public:
  // Renders the whole tune (as the show does before it starts); silent and
  // at sample 0 until told otherwise.
  PreviewMusic();
  // A maker's music instead, played as it is (no echo), in stereo at its own
  // rate; silence after its end.
  explicit PreviewMusic(const WavMusic& music);
  // The maker's music from the WAV file at `wav` when given, else the tune;
  // a file that cannot be used is a fatal stop.
  explicit PreviewMusic(const std::optional<std::string>& wav);

  // The project's own tune from here on (none: the show's), rendered anew
  // when it differs from the one playing and played from the same sample
  // with the echo empty. A maker's WAV plays on whatever the tune.
  void use_tune(const TuneVoices& tune);

  // Frames per second of the stream: what the device is opened at.
  uint32_t rate() const { return rate_; }

  // From the next buffer on, the stream plays from output sample `sample`
  // with the echo empty.
  void seek(uint64_t sample);
  // Whenever the stream reaches output sample `end` from before it, it goes
  // on from `start`, the echo empty (both whole frames, start < end). A seek
  // past `end` plays on.
  void set_loop(uint64_t start, uint64_t end);
  void clear_loop();
  // Whether the stream plays the music or silence; silence does not move it.
  void set_playing(bool playing);

  // The device's data callback: `n` samples of float stereo.
  void fill(float* out, size_t n);

 private:
  void restart_at(uint64_t sample);        // seek's work, with lock_ held
  void play(float* out, size_t n);         // the next samples, past any loop

  std::mutex lock_;                        // guards everything below; the device thread takes it
  uint32_t rate_ = audio::kOutputRate;
  std::optional<audio::ShowMusic> tune_;   // the tune ring and the synthesizer that rendered it
  std::shared_ptr<audio::OutputMixer> mixer_;  // the tune's echo since the last seek
  TuneVoices tune_voices_;                 // the words tune_ was rendered from; none: the show's
  std::vector<float> track_;               // the maker's music, stereo, when there is no tune
  uint64_t position_ = 0;                  // output sample of the next fill
  uint64_t loop_start_ = 0;                // output samples; no loop while end <= start
  uint64_t loop_end_ = 0;
  bool playing_ = false;
};

// `count` samples of what the preview plays after a seek to output sample
// `first`: the mixer started there, with the echo empty.
// With `tune`, the project's own tune instead of the show's.
std::vector<float> music_after_seek(uint64_t first, uint64_t count, const TuneVoices& tune = {});

}  // namespace qz::preview
