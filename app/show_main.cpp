// quenzel: renders the tune, starts the music, builds the engine from the
// embedded project and plays the show fullscreen until its timeline ends, the
// window is closed or Escape is pressed. No arguments, no files.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "app/shell.h"
#include "app/show_engine_opvm.h"
#include "app/show_loop.h"
#include "audio/audio_output.h"
#include "audio/show_music.h"
#include "content/embedded_project.h"
#include "project/project_model.h"

int main() {
  using namespace qz;
  // 1. The tune ring, the tune, the mixer with its echo and the synthesizer;
  //    the whole tune is rendered now, nothing is synthesized later. It is
  //    the project's own tune when its blob carries one, else the show's
  //    (36 s).
  std::span<const uint8_t> project = embedded_project_blob();
  audio::ShowMusic music = audio::render_show_music(blob_tune(project));
  // 2. The window shell's event loop. It is started before the audio thread
  //    because SDL's initialisation is not thread-safe and, on SDL, the audio
  //    thread initialises SDL's audio on its own thread.
  std::unique_ptr<Shell> shell = open_show_shell();
  // 3. The music plays on its own thread from here on.
  audio::start_audio_thread(music.mixer);
  // 4. An owned copy of the embedded project goes to the engine build; the
  //    show clock starts inside it, so the first frame's time includes the
  //    rest of the start-up.
  std::vector<uint8_t> blob;
  blob.reserve(project.size());
  blob.assign(project.begin(), project.end());
  std::unique_ptr<ShowEngine> engine = build_show_engine(std::move(blob));
  // 5. The show: display mode, hidden cursor, window and context, GL table,
  //    the program's set-up; then the frames until the end; then the display
  //    and the cursor back.
  play_show(*shell, *engine);
#if defined(_WIN32)
  // 6. Windows: the sound stopped (the stream, the device and the thread),
  //    then leave at once; the window, its context and the engine go with
  //    the process. Hiding or destroying the window first can take seconds
  //    (Wine's X11 driver waits 2 s for a window manager that may not be
  //    there), and returning from main would run the runtime's exit-time
  //    destructors while the system still ends the audio layer's threads:
  //    under Wine that race crashed about one exit in ten.
  audio::stop_audio_thread();
  std::fflush(nullptr);
  std::_Exit(0);
#else
  // 6. The window released, then what else the main thread owns, in this
  //    order; the music stopped and its device closed, so nothing of the
  //    audio layer is in flight while the process ends.
  shell->release_window();
  shell.reset();
  engine.reset();
  music.synth.reset();
  audio::stop_audio_thread();
  // 7. The normal exit path, so that whatever wraps the program (a GL
  //    tracer, a coverage or leak checker) writes its output at exit.
  std::fflush(nullptr);
  return 0;
#endif
}
