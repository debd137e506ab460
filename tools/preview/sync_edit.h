// Sync editing on the project source's text: the preview's panel changes a
// track's key at a cue by rewriting only the `key` line(s) of that track and
// cue, every other byte of the file kept as it was (comments, blank lines,
// line ends, the other keys). Pure text in, text out, so that it can be
// tested by tables of lines before and after.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qz::preview {

// A track as the engine knows it: its symbol's name and index. A key line
// names it by the bare word, quoted text, or "%INDEX".
struct TrackRef {
  std::string name;
  uint16_t index = 0;
};

enum class KeyEdit : uint8_t {
  SetValue,                                // the value becomes `value`
  Nudge,                                   // the value moves by `value`
  ToggleRamp,                              // a float key's `~` on or off
  Add,                                     // a new float key of `value`
  Delete,                                  // every line of the key goes
};

struct KeyEditRequest {
  KeyEdit edit = KeyEdit::SetValue;
  TrackRef track;
  uint16_t cue = 0;
  double value = 0.0;                      // SetValue, Add: the value; Nudge: the step
};

struct KeyEditResult {
  bool ok = false;
  std::string text;                        // ok: the whole new source text
  std::string message;                     // what was done ("blue cue 2 = 0.51") or why not
};

// Applies `request` to the source `text`. A track with several lines for one
// cue is the last line's (the later key replaces the earlier); a change of
// value or ramp rewrites that line only, a delete removes them all. A new key
// goes after the track's last key line before its cue (or before its first
// one after it, or after the file's last key line, or at the end).
KeyEditResult edit_key(std::string_view text, const KeyEditRequest& request);

// The value of the track's key at `cue` as the source writes it: false when
// there is none. `is_int` says whether it is an integer key.
bool key_value(std::string_view text, const TrackRef& track, uint16_t cue, double& value,
               bool& is_int, bool& ramp);

// A float value as a key line writes it: the shortest text that reads back as
// the same single-precision number.
std::string key_value_text(float value);

}  // namespace qz::preview
