// quenzel-tool preview: the show in a window, with its music, that rebuilds
// itself when a file of the project is saved and seeks picture and music
// together.
#pragma once

#include <optional>
#include <string>

namespace qz::preview {

struct PreviewOptions {
  std::optional<std::string> file;         // absent: the embedded project
  int width = 960;                         // the window's logical size
  int height = 540;
  double at = 0.0;                         // show time to start at, seconds
  bool paused = false;                     // start with picture and music paused
  std::optional<std::string> music;        // a WAV file to play instead of the show's tune
};

// Runs the preview until Escape or a close; the exit status.
int run_preview(const PreviewOptions& options);

}  // namespace qz::preview
