// The preview's music: the show's tune ring and mixer, moved on a seek.
#include "tools/preview/preview_music.h"

#include <algorithm>
#include <cmath>

#include "common/convert.h"

namespace qz::preview {
namespace {

// Puts the tune ring's read position at `sample` (the tune repeats with the
// ring, as the show's stream does) and returns a mixer with empty lines.
std::shared_ptr<audio::OutputMixer> mixer_from(const std::shared_ptr<audio::SharedRing>& tune,
                                               uint64_t sample) {
  {
    std::lock_guard<std::mutex> hold(tune->lock);
    audio::SampleRing& ring = tune->ring;
    uint64_t target = sample % ring.size();
    ring.skip((target + ring.size() - ring.read_position()) % ring.size());
  }
  return audio::make_output_mixer(tune);
}

}  // namespace

uint64_t music_sample_at(double seconds) {
  if (!(seconds > 0.0)) return 0;
  // A millionth of a frame of slack: a frame's own start time, divided out
  // and multiplied back, can land a hair below the frame.
  constexpr double kSlack = 1e-6;
  // Any time converts without undefined behaviour; one too far for a sample
  // number stays at the last whole frame.
  uint64_t frame = saturate_to_u64(std::floor(seconds * audio::kOutputRate + kSlack));
  return std::min<uint64_t>(frame, UINT64_MAX / audio::kOutputChannels) * audio::kOutputChannels;
}

double music_time_of(uint64_t sample) {
  return double(sample / audio::kOutputChannels) / double(audio::kOutputRate);
}

PreviewMusic::PreviewMusic() : music_(audio::render_show_music()) {
  mixer_ = mixer_from(music_.tune_ring, 0);
}

void PreviewMusic::seek(uint64_t sample) {
  // Under the lock, so that no buffer mixes the new position with the old echo.
  std::lock_guard<std::mutex> hold(lock_);
  mixer_ = mixer_from(music_.tune_ring, sample);
}

void PreviewMusic::set_playing(bool playing) {
  std::lock_guard<std::mutex> hold(lock_);
  playing_ = playing;
}

void PreviewMusic::fill(float* out, size_t n) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!playing_) {
    std::fill(out, out + n, 0.0f);
    return;
  }
  std::lock_guard<std::mutex> mixing(mixer_->lock);
  mixer_->fill_float(out, n);
}

std::vector<float> music_after_seek(uint64_t first, uint64_t count) {
  PreviewMusic music;
  music.seek(first);
  music.set_playing(true);
  std::vector<float> samples(static_cast<size_t>(count));
  music.fill(samples.data(), samples.size());
  return samples;
}

}  // namespace qz::preview
