// The text of the preview's panel and of its error box, from plain values,
// apart from any window: what the overlay draws over the picture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qz::preview {

struct PanelTrack {
  std::string name;
  double value = 0.0;                      // the track's value at this moment
  std::optional<double> key;               // its key at the current cue, if it has one
  bool ramp = false;                       // that key ramps
  bool selected = false;
};

struct PanelState {
  double seconds = 0.0;                    // show time
  uint64_t row = 0;
  int cue = 0;
  double fps = 0.0;
  bool paused = false;
  bool built = false;                      // false: nothing has built yet
  std::vector<PanelTrack> tracks;
  std::optional<std::string> typing;       // a value being typed
  std::string message;                     // the last edit's outcome
};

// The panel's lines: the position, a line per track (a tab before its value
// and before its key), the typed value, the message, then the keys' help
// from the key table.
std::vector<std::string> panel_lines(const PanelState& state);

// The error's first `max_lines` lines, without empty ones at its end.
std::vector<std::string> error_lines(const std::string& error, size_t max_lines);

// The warning lines ("WHERE: warning: ...") of what the checking child said,
// in its order, each without its line end: the window's calmer strip.
std::vector<std::string> warning_lines(const std::string& said);

}  // namespace qz::preview
