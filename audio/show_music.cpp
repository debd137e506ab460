// Start-up of the music, in the order the show depends on: the ring exists
// before the mixer and the synthesizer that share it, and the tune is in the
// ring before anyone can read it.
#include "audio/show_music.h"

namespace qz::audio {

ShowMusic render_show_music() {
  ShowMusic music;
  // 1. The zero-filled tune ring, shared and guarded.
  music.tune_ring = make_shared_ring(kTuneRingSamples);
  // 2, 3. The tune's words, copied into the one voice by the synthesizer below.
  std::vector<TuneWord> tune = show_tune();
  // 4. The mixer with its two delay lines and a second reference to the ring.
  music.mixer = make_output_mixer(music.tune_ring);
  // 5. The synthesizer holds both references and owes no frames yet.
  music.synth = std::make_unique<Synth>(std::move(tune), music.tune_ring, music.mixer);
  // 6. The whole tune, at once.
  music.synth->render(kTuneSeconds);
  return music;
}

}  // namespace qz::audio
