// Keys to commands, the preview's clock, and positions on the timeline.
#include "tools/preview/preview_transport.h"

#include <cmath>
#include <cstdio>

#include "common/convert.h"

namespace qz::preview {
namespace {

// cue_index and next_cue split the cues at the same point, seconds plus this slack, so the cue
// that a time counts as being in is not also offered as its next one.
constexpr double kCueSlack = 0.001;        // seconds: a seek to a cue lands on its frame
// Measured from the start of the cue that cue_index picks; at exactly this distance the step still
// goes back a cue.
constexpr double kCueRestart = 0.25;       // seconds into a cue after which PageUp restarts it

}  // namespace

std::span<const PreviewBinding> preview_bindings() {
  using A = PreviewAction;
  using K = PreviewKey;
  using S = PreviewBinding::Shift;
  // Static because the returned span points into it. command_for takes the first row that fits, so
  // two rows for one key need Shift values that exclude each other.
  static const PreviewBinding kBindings[] = {
      {K::Space, S::Either, false, {A::TogglePause}, "Space", "pause and resume"},
      {K::Left, S::No, false, {A::SeekBy, -kSeekStep}, "Left Right", "1 s back or on; Shift: 5 s"},
      {K::Right, S::No, false, {A::SeekBy, kSeekStep}},
      {K::Left, S::Yes, false, {A::SeekBy, -kLongSeekStep}},
      {K::Right, S::Yes, false, {A::SeekBy, kLongSeekStep}},
      {K::PageUp, S::Either, false, {A::PreviousCue}, "PgUp PgDn", "previous or next cue"},
      {K::PageDown, S::Either, false, {A::NextCue}},
      {K::Home, S::Either, false, {A::Start}, "Home", "show time 0"},
      {K::R, S::Either, false, {A::Reload}, "R", "rebuild now"},
      {K::Tab, S::Either, false, {A::TogglePanel}, "Tab", "this panel"},
      {K::Up, S::Either, false, {A::SelectTrack, 0, -1}, "Up Down", "select a track"},
      {K::Down, S::Either, false, {A::SelectTrack, 0, 1}},
      {K::Plus, S::No, false, {A::NudgeKey, 0, 1}, "= -", "key at this cue +-0.01; Shift: 0.1"},
      {K::Minus, S::No, false, {A::NudgeKey, 0, -1}},
      {K::Plus, S::Yes, false, {A::NudgeKey, 0, 1, true}},
      {K::Minus, S::Yes, false, {A::NudgeKey, 0, -1, true}},
      {K::Enter, S::Either, false, {A::TypeValue}, "Enter", "type the key's value"},
      {K::Tilde, S::Either, false, {A::ToggleRamp}, "~", "ramp to the next key or not"},
      {K::Insert, S::Either, false, {A::AddKey}, "Insert", "add a key at this cue"},
      {K::Delete, S::Either, false, {A::DeleteKey}, "Delete", "delete the key at this cue"},
      {K::Z, S::Either, true, {A::Undo}, "Ctrl+Z", "undo the preview's last edit"},
      {K::P, S::Either, false, {A::Screenshot}, "P", "screenshot beside the source"},
      {K::LeftBracket, S::Either, false, {A::LoopStart}, "[ ]", "loop from here, to here"},
      {K::RightBracket, S::Either, false, {A::LoopEnd}},
      {K::Backslash, S::Either, false, {A::LoopClear}, "\\", "no loop"},
      {K::Escape, S::Either, false, {A::Quit}, "Escape", "quit"},
  };
  return kBindings;
}

PreviewCommand command_for(const PreviewEvent& event) {
  using Action = PreviewAction;
  if (event.kind == PreviewEvent::Kind::Quit) return {Action::Quit};
  // Three notches away from the user seek 0.3 s on, two towards the user 0.2 s back.
  if (event.kind == PreviewEvent::Kind::Wheel)
    return event.wheel == 0 ? PreviewCommand{} : PreviewCommand{Action::SeekBy, event.wheel * kScrubStep};
  // Text arrives beside the KeyDown of the same press, so answering it as well would run a command
  // twice.
  if (event.kind != PreviewEvent::Kind::KeyDown) return {};
  using Shift = PreviewBinding::Shift;
  for (const PreviewBinding& b : preview_bindings()) {
    // Control has no Either: Ctrl+Space finds no row, and neither does Z alone.
    bool shift_fits = b.shift == Shift::Either || (b.shift == Shift::Yes) == event.shift;
    if (b.key == event.key && b.ctrl == event.ctrl && shift_fits) return b.command;
  }
  return {};
}

double PreviewClock::now(uint64_t ns) const {
  // The difference below is unsigned, so a reading older than the anchor would wrap to a huge
  // time.
  if (paused_ || ns <= anchor_ns_) return anchor_seconds_;
  return anchor_seconds_ + double(ns - anchor_ns_) * 1e-9;
}

// Leaves paused_ alone, so a seek while paused stays on the new time.
void PreviewClock::set(double seconds, uint64_t ns) {
  anchor_seconds_ = seconds;
  anchor_ns_ = ns;
}

void PreviewClock::set_paused(bool paused, uint64_t ns) {
  // Must come first: now() still needs the old anchor and the old paused_. On resuming it returns
  // the frozen time, and the new anchor_ns_ keeps the length of the pause out of the show time.
  anchor_seconds_ = now(ns);
  anchor_ns_ = ns;
  paused_ = paused;
}

double show_end_time(uint64_t rows, float rate) {
  // With 0 rows, rows - 1 would wrap; the negated test also turns away a NaN rate.
  if (rows <= 1 || !(rate > 0.0f)) return 0.0;
  // 1201 rows at 10 rows a second end at 120 s.
  return double(rows - 1) / double(rate);
}

uint64_t sync_row(double seconds, float rate) {
  // Any time (a far --at without a timeline too) converts without undefined
  // behaviour: past 2^64 rows it stays at the last.
  return saturate_to_u64(std::floor(seconds * double(rate)));
}

int cue_index(std::span<const float> cues, double seconds) {
  int index = 0;
  // The last match wins, so cues of the same time give the highest index: 0, 2, 2, 5 at 1.9995 s
  // gives 2.
  for (size_t i = 0; i < cues.size(); ++i)
    if (double(cues[i]) <= seconds + kCueSlack) index = int(i);
  return index;
}

double previous_cue(std::span<const float> cues, double seconds) {
  // cue_index returns 0 for an empty list too, which would index past its end.
  if (cues.empty()) return 0.0;
  // The cue that `seconds` is in decides, so that from the start of a cue
  // shorter than the restart time the step still goes one cue back.
  double start = double(cues[size_t(cue_index(cues, seconds))]);
  // With cues at 0, 4 and 4.1, a time of 4.5 returns to 4.1, while 4.15 goes on to find 4.
  if (seconds - start > kCueRestart) return start;
  double found = 0.0;
  // The slack passes over cues that share the start's time.
  for (float cue : cues)
    if (double(cue) < start - kCueSlack) found = double(cue);
  return found;
}

double next_cue(std::span<const float> cues, double seconds, double end) {
  // Ascending order makes the first match the nearest; a cue beyond `end` gives `end` instead.
  for (float cue : cues)
    if (double(cue) > seconds + kCueSlack && double(cue) <= end) return double(cue);
  return end;
}

std::string preview_title(std::string_view name, double seconds, uint64_t row, int cue,
                          double fps, bool paused) {
  char text[160];
  // The name is joined on afterwards, so its length cannot cut these numbers short.
  std::snprintf(text, sizeof text, "  %.3f s  row %llu  cue %d  %.0f fps%s", seconds,
                static_cast<unsigned long long>(row), cue, fps, paused ? "  paused" : "");
  return std::string(name) + text;
}

}  // namespace qz::preview
