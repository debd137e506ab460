// Start-up of the music, in the order the show depends on: the ring exists
// before the mixer and the synthesizer that share it, and the tune is in the
// ring before anyone can read it.
#include "audio/show_music.h"

#include <algorithm>
#include <mutex>

namespace qz::audio {

ShowMusic render_show_music() {
  ShowMusic music;
  // 1. The zero-filled tune ring, shared and guarded.
  music.tune_ring = make_shared_ring(kTuneRingSamples);
  // 2. The tune's words, copied into the one voice by the synthesizer below.
  std::vector<TuneWord> tune = show_tune();
  // 3. The mixer with its two delay lines and a second reference to the ring.
  music.mixer = make_output_mixer(music.tune_ring);
  // 4. The synthesizer holds both references and owes no frames yet.
  music.synth = std::make_unique<Synth>(std::move(tune), music.tune_ring, music.mixer);
  // 5. The whole tune, at once.
  music.synth->render(kTuneSeconds);
  return music;
}

std::vector<float> show_music_samples(uint64_t first, uint64_t count) {
  ShowMusic music = render_show_music();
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
