// Start-up of the music, in the order the show depends on: the ring exists
// before the mixer and the synthesizer that share it, and the tune is in the
// ring before anyone can read it.
#include "audio/show_music.h"

#include <algorithm>
#include <mutex>

namespace qz::audio {

TunePlan tune_plan(const TuneVoices& tune) {
  if (tune.empty()) return {kTuneSeconds, kTuneRingSamples};
  uint64_t units = 0;
  for (const std::vector<uint16_t>& voice : tune) units = std::max(units, tune_voice_units(voice));
  uint64_t seconds = (units + kTuneUnitsPerSecond - 1) / kTuneUnitsPerSecond + kProjectTuneTailSeconds;
  return {float(seconds), (seconds + 1) * kOutputRate * kOutputChannels};
}

ShowMusic render_show_music(const TuneVoices& tune) {
  ShowMusic music;
  TunePlan plan = tune_plan(tune);
  // 1. The zero-filled tune ring, shared and guarded.
  music.tune_ring = make_shared_ring(plan.ring_samples);
  // 2. The mixer with its two delay lines and a second reference to the ring.
  music.mixer = make_output_mixer(music.tune_ring);
  // 3. The synthesizer holds both references and owes no frames yet; the
  //    words are copied into its voices: the show's one, or the project's.
  //    (Voices after the first are mixed in their order.)
  if (tune.empty()) {
    music.synth = std::make_unique<Synth>(show_tune(), music.tune_ring, music.mixer);
  } else {
    music.synth = std::make_unique<Synth>(tune[0], music.tune_ring, music.mixer);
    for (size_t v = 1; v < tune.size(); ++v) music.synth->voices.emplace_back(tune[v]);
  }
  // 4. The whole tune, at once.
  music.synth->render(plan.seconds);
  return music;
}

std::vector<float> show_music_samples(uint64_t first, uint64_t count, const TuneVoices& tune) {
  ShowMusic music = render_show_music(tune);
  std::lock_guard<AudioLock> hold(music.mixer->lock);   // as the audio thread holds it
  // The samples before `first`, in pieces, only for the echo they leave.
  std::vector<float> chunk(8192);
  for (uint64_t skipped = 0; skipped < first;) {
    size_t n = size_t(std::min<uint64_t>(first - skipped, chunk.size()));
    music.mixer->fill_float(chunk.data(), n);
    skipped += n;
  }
  std::vector<float> samples(static_cast<size_t>(count));
  music.mixer->fill_float(samples.data(), samples.size());
  return samples;
}

}  // namespace qz::audio
