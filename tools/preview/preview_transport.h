// The preview's transport, apart from any window or device: what a key or the
// wheel asks for, the show clock that picture and music follow, and the
// timeline positions (cue, sync row) that the title shows.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qz::preview {

// Keys by what they are on a US layout: Plus is the "= +" key, Tilde the "` ~" key.
enum class PreviewKey : uint8_t {
  Space, Left, Right, Up, Down, PageUp, PageDown, Home, R, Escape,
  Tab, Plus, Minus, Tilde, Insert, Delete, Enter, Backspace, Z, P,
  LeftBracket, RightBracket, Backslash,    // the loop's start, end, and none
  Other,
};

struct PreviewEvent {
  // Redraw: exposed or resized. Text: a typed character, beside its KeyDown.
  enum class Kind : uint8_t { KeyDown, Text, Wheel, Quit, Redraw, Other };
  Kind kind = Kind::Other;
  PreviewKey key = PreviewKey::Other;      // KeyDown
  bool shift = false;                      // KeyDown: a Shift key is held
  bool ctrl = false;                       // KeyDown: a Control key is held
  char text = 0;                           // Text: the character (ASCII only)
  int wheel = 0;                           // Wheel: notches, positive away from the user
};

enum class PreviewAction : uint8_t {
  None,
  TogglePause,                             // picture and music together
  SeekBy,                                  // `seconds` from the current show time
  PreviousCue,
  NextCue,
  Start,                                   // show time 0
  Reload,
  Quit,
  TogglePanel,
  SelectTrack,                             // `step`: -1 the one above, 1 the one below
  NudgeKey,                                // `step`: -1 down, 1 up; `coarse` with Shift
  ToggleRamp,
  AddKey,
  DeleteKey,
  TypeValue,                               // start typing the key's value
  Undo,
  Screenshot,
  LoopStart,                               // the loop's bounds at the current time
  LoopEnd,
  LoopClear,
};
// The last action: every one from TogglePause to it has a key.
constexpr PreviewAction kLastPreviewAction = PreviewAction::LoopClear;

struct PreviewCommand {
  PreviewAction action = PreviewAction::None;
  double seconds = 0.0;                    // SeekBy: signed seconds
  int step = 0;                            // SelectTrack, NudgeKey: the direction
  bool coarse = false;                     // NudgeKey: the coarse step
};

// One line of the key table: the key, whether Shift and Control must be held
// (Shift::Either: held or not), what it asks for, and for the first line of a
// group the keys' names and what they do, as the panel's help shows them.
struct PreviewBinding {
  enum class Shift : uint8_t { No, Yes, Either };
  PreviewKey key = PreviewKey::Other;
  Shift shift = Shift::No;
  bool ctrl = false;
  PreviewCommand command;
  const char* keys = nullptr;              // null: shown with the line above
  const char* help = nullptr;
};

// Every key the preview takes, in the order the help lists them.
std::span<const PreviewBinding> preview_bindings();

constexpr double kSeekStep = 1.0;          // Left, Right: seconds
constexpr double kLongSeekStep = 5.0;      // with Shift
constexpr double kScrubStep = 0.1;         // per wheel notch
constexpr double kFineNudge = 0.01;        // a float key's value per press
constexpr double kCoarseNudge = 0.1;       // with Shift
constexpr double kFineIntNudge = 1.0;      // an int key's
constexpr double kCoarseIntNudge = 10.0;

PreviewCommand command_for(const PreviewEvent& event);

// Show time in seconds, advancing with the wall clock while playing.
// `ns` is a monotonic reading in nanoseconds.
class PreviewClock {
 public:
  double now(uint64_t ns) const;
  void set(double seconds, uint64_t ns);
  void set_paused(bool paused, uint64_t ns);
  bool paused() const { return paused_; }

 private:
  double anchor_seconds_ = 0.0;            // show time at the anchor
  uint64_t anchor_ns_ = 0;                 // wall clock at the anchor
  bool paused_ = true;
};

// The last time at which the show still runs: the tick ends it once the sync
// row reaches rows - 1. Zero for a table of 0 or 1 rows.
double show_end_time(uint64_t rows, float rate);

// Timeline positions. `cues` are the cue times in seconds, ascending.
// A cue counts as reached from one millisecond before it, so that a seek that
// lands on a cue's frame reads as that cue.
uint64_t sync_row(double seconds, float rate);
int cue_index(std::span<const float> cues, double seconds);       // 0 when before every cue
// The start of the cue before the one that `seconds` is in, or that cue's
// own start when more than a quarter second has passed since it; 0 when
// there is none. Cues of the same time count as one.
double previous_cue(std::span<const float> cues, double seconds);
// The first cue after `seconds`, or `end` when there is none.
double next_cue(std::span<const float> cues, double seconds, double end);

// "NAME  12.345 s  row 1481  cue 3  60 fps" and "  paused" while paused.
std::string preview_title(std::string_view name, double seconds, uint64_t row, int cue,
                          double fps, bool paused);

}  // namespace qz::preview
