// The preview's music: the show's tune ring and mixer, or a maker's track,
// moved on a seek and on each return of a loop.
#include "tools/preview/preview_music.h"

#include <algorithm>
#include <cmath>

#include "common/convert.h"
#include "tools/lib/wav_file.h"

namespace qz::preview {
namespace {

// Empties the echo without allocating (the device thread does this at a
// loop's return). A delay line's delay is the distance between its read and
// write positions, which the mixer's pops and pushes in step keep; zeros
// pushed over the whole ring leave that distance and no sound in the line,
// so the mixer plays on as a fresh one would.
void empty_echo(audio::OutputMixer& mixer) {
  for (audio::SampleRing& line : mixer.delays)
    for (uint64_t i = 0; i < line.size(); ++i) line.push(0.0f);
}

// Puts the tune ring's read position at `sample` (the tune repeats with the
// ring, as the show's stream does).
void move_tune(audio::SharedRing& tune, uint64_t sample) {
  std::lock_guard hold(tune.lock);
  audio::SampleRing& ring = tune.ring;
  uint64_t target = sample % ring.size();
  ring.skip((target + ring.size() - ring.read_position()) % ring.size());
}

}  // namespace

uint64_t music_sample_at(double seconds, uint32_t rate) {
  if (!(seconds > 0.0)) return 0;
  // A millionth of a frame of slack: a frame's own start time, divided out
  // and multiplied back, can land a hair below the frame.
  constexpr double kSlack = 1e-6;
  // Any time converts without undefined behaviour; one too far for a sample
  // number stays at the last whole frame.
  uint64_t frame = saturate_to_u64(std::floor(seconds * rate + kSlack));
  return std::min<uint64_t>(frame, UINT64_MAX / audio::kOutputChannels) * audio::kOutputChannels;
}

double music_time_of(uint64_t sample, uint32_t rate) {
  return double(sample / audio::kOutputChannels) / double(rate);
}

PreviewMusic::PreviewMusic() : tune_(audio::render_show_music()) {
  mixer_ = audio::make_output_mixer(tune_->tune_ring);
}

PreviewMusic::PreviewMusic(const WavMusic& music) : rate_(music.rate), track_(music.stereo()) {}

PreviewMusic::PreviewMusic(const std::optional<std::string>& wav) {
  if (wav) {
    WavMusic music = read_music_wav(*wav);
    rate_ = music.rate;
    track_ = music.stereo();
  } else {
    tune_.emplace(audio::render_show_music());
    mixer_ = audio::make_output_mixer(tune_->tune_ring);
  }
}

void PreviewMusic::use_tune(const TuneVoices& tune) {
  {
    std::lock_guard hold(lock_);
    if (!tune_ || tune == tune_voices_) return;
  }
  // Rendered outside the lock: the device thread plays the old tune meanwhile.
  audio::ShowMusic music = audio::render_show_music(tune);
  std::shared_ptr<audio::OutputMixer> mixer = audio::make_output_mixer(music.tune_ring);
  std::lock_guard hold(lock_);
  tune_ = std::move(music);
  mixer_ = std::move(mixer);
  tune_voices_ = tune;
  restart_at(position_);
}

void PreviewMusic::restart_at(uint64_t sample) {
  position_ = sample;
  if (!tune_) return;
  std::lock_guard mixing(mixer_->lock);
  move_tune(*tune_->tune_ring, sample);
  empty_echo(*mixer_);
}

void PreviewMusic::seek(uint64_t sample) {
  // Under the lock, so that no buffer mixes the new position with the old echo.
  std::lock_guard hold(lock_);
  restart_at(sample);
}

void PreviewMusic::set_loop(uint64_t start, uint64_t end) {
  std::lock_guard hold(lock_);
  loop_start_ = start;
  loop_end_ = end;
}

void PreviewMusic::clear_loop() { set_loop(0, 0); }

void PreviewMusic::set_playing(bool playing) {
  std::lock_guard hold(lock_);
  playing_ = playing;
}

void PreviewMusic::play(float* out, size_t n) {
  if (tune_) {
    std::lock_guard mixing(mixer_->lock);
    mixer_->fill_float(out, n);
  } else {
    size_t from = size_t(std::min<uint64_t>(position_, track_.size()));
    size_t copied = std::min(n, track_.size() - from);
    std::copy_n(track_.begin() + std::ptrdiff_t(from), copied, out);
    std::fill(out + copied, out + n, 0.0f);
  }
  position_ += n;
}

void PreviewMusic::fill(float* out, size_t n) {
  std::lock_guard hold(lock_);
  if (!playing_) {
    std::fill(out, out + n, 0.0f);
    return;
  }
  // Up to the loop's end, then on from its start, within the one buffer.
  while (n > 0) {
    bool looping = loop_end_ > loop_start_ && position_ < loop_end_;
    size_t run = looping ? size_t(std::min<uint64_t>(n, loop_end_ - position_)) : n;
    play(out, run);
    out += run;
    n -= run;
    if (looping && position_ == loop_end_) restart_at(loop_start_);
  }
}

std::vector<float> music_after_seek(uint64_t first, uint64_t count, const TuneVoices& tune) {
  PreviewMusic music;
  music.use_tune(tune);
  music.seek(first);
  music.set_playing(true);
  std::vector<float> samples(static_cast<size_t>(count));
  music.fill(samples.data(), samples.size());
  return samples;
}

}  // namespace qz::preview
