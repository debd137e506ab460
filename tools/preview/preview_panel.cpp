// The panel's text.
#include "tools/preview/preview_panel.h"

#include <cstdio>

#include "tools/preview/preview_transport.h"

namespace qz::preview {

std::vector<std::string> panel_lines(const PanelState& state) {
  std::vector<std::string> lines;
  // Reused for each formatted number and cut off at its size; names, typed text and messages of
  // unknown length are appended as strings instead.
  char text[256];
  if (state.built)
    std::snprintf(text, sizeof text, "%.3f s  row %llu  cue %d  %.0f fps%s", state.seconds,
                  static_cast<unsigned long long>(state.row), state.cue, state.fps,
                  state.paused ? "  paused" : "");
  else
    std::snprintf(text, sizeof text, "%.3f s  nothing has built yet", state.seconds);
  lines.push_back(text);
  for (const PanelTrack& track : state.tracks) {
    std::string line = (track.selected ? "> " : "  ") + track.name;
    std::snprintf(text, sizeof text, "\t%.4g", track.value);
    line += text;
    // A key is shown with up to six significant digits against four for the value, and a ramp adds
    // a tilde.
    if (track.key) {
      std::snprintf(text, sizeof text, "\tkey %.6g%s", *track.key, track.ramp ? " ~" : "");
      line += text;
    }
    lines.push_back(line);
  }
  // Tests whether typing is going on, not whether there is text: an empty entry still shows its
  // prompt and cursor.
  if (state.typing)
    lines.push_back("value: " + *state.typing + "_   (Enter sets it, Escape drops it)");
  if (!state.message.empty()) lines.push_back(state.message);
  lines.push_back("");
  // Bindings without a key text are left out of the help.
  for (const PreviewBinding& binding : preview_bindings())
    if (binding.keys != nullptr) lines.push_back(std::string(binding.keys) + "\t" + binding.help);
  lines.push_back("wheel\tscrub 0.1 s a notch");
  return lines;
}

// The limit counts empty lines too and applies before the trailing ones are dropped: "a\n\nb" with
// a limit of 2 gives only "a".
std::vector<std::string> error_lines(const std::string& error, size_t max_lines) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < error.size() && lines.size() < max_lines) {
    size_t end = error.find('\n', start);
    if (end == std::string::npos) end = error.size();
    lines.push_back(error.substr(start, end - start));
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::vector<std::string> warning_lines(const std::string& said) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < said.size()) {
    size_t end = said.find('\n', start);
    if (end == std::string::npos) end = said.size();
    std::string line = said.substr(start, end - start);
    // Drops the carriage return left over when the text has CRLF line ends.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only a warning's own line: a driver's log quoting the word is not one.
    size_t at = line.find(": warning: ");
    // Something must stand before the marker: "x: warning: y" is kept, while a line that begins
    // with ": warning: " is not.
    if (at != std::string::npos && at > 0) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

}  // namespace qz::preview
