// Keys to commands, the preview's clock, and positions on the timeline.
#include "tools/preview/preview_transport.h"

#include <cmath>
#include <cstdio>

#include "common/convert.h"

namespace qz::preview {
namespace {

constexpr double kCueSlack = 0.001;        // seconds: a seek to a cue lands on its frame
constexpr double kCueRestart = 0.25;       // seconds into a cue after which PageUp restarts it

}  // namespace

PreviewCommand command_for(const PreviewEvent& event) {
  using Action = PreviewAction;
  if (event.kind == PreviewEvent::Kind::Quit) return {Action::Quit};
  if (event.kind == PreviewEvent::Kind::Wheel)
    return event.wheel == 0 ? PreviewCommand{} : PreviewCommand{Action::SeekBy, event.wheel * kScrubStep};
  if (event.kind != PreviewEvent::Kind::KeyDown) return {};
  double step = event.shift ? kLongSeekStep : kSeekStep;
  switch (event.key) {
    case PreviewKey::Space: return {Action::TogglePause};
    case PreviewKey::Left: return {Action::SeekBy, -step};
    case PreviewKey::Right: return {Action::SeekBy, step};
    case PreviewKey::PageUp: return {Action::PreviousCue};
    case PreviewKey::PageDown: return {Action::NextCue};
    case PreviewKey::Home: return {Action::Start};
    case PreviewKey::R: return {Action::Reload};
    case PreviewKey::Escape: return {Action::Quit};
    case PreviewKey::Other: break;
  }
  return {};
}

double PreviewClock::now(uint64_t ns) const {
  if (paused_ || ns <= anchor_ns_) return anchor_seconds_;
  return anchor_seconds_ + double(ns - anchor_ns_) * 1e-9;
}

void PreviewClock::set(double seconds, uint64_t ns) {
  anchor_seconds_ = seconds;
  anchor_ns_ = ns;
}

void PreviewClock::set_paused(bool paused, uint64_t ns) {
  anchor_seconds_ = now(ns);
  anchor_ns_ = ns;
  paused_ = paused;
}

double show_end_time(uint64_t rows, float rate) {
  if (rows <= 1 || !(rate > 0.0f)) return 0.0;
  return double(rows - 1) / double(rate);
}

uint64_t sync_row(double seconds, float rate) {
  // Any time (a far --at without a timeline too) converts without undefined
  // behaviour: past 2^64 rows it stays at the last.
  return saturate_to_u64(std::floor(seconds * double(rate)));
}

int cue_index(std::span<const float> cues, double seconds) {
  int index = 0;
  for (size_t i = 0; i < cues.size(); ++i)
    if (double(cues[i]) <= seconds + kCueSlack) index = int(i);
  return index;
}

double previous_cue(std::span<const float> cues, double seconds) {
  double found = 0.0;
  for (float cue : cues)
    if (double(cue) < seconds - kCueRestart) found = double(cue);
  return found;
}

double next_cue(std::span<const float> cues, double seconds, double end) {
  for (float cue : cues)
    if (double(cue) > seconds + kCueSlack && double(cue) <= end) return double(cue);
  return end;
}

std::string preview_title(std::string_view name, double seconds, uint64_t row, int cue,
                          double fps, bool paused) {
  char text[160];
  std::snprintf(text, sizeof text, "  %.3f s  row %llu  cue %d  %.0f fps%s", seconds,
                static_cast<unsigned long long>(row), cue, fps, paused ? "  paused" : "");
  return std::string(name) + text;
}

}  // namespace qz::preview
