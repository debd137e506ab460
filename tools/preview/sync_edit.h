// Sync editing on the project source's text: the preview's panel changes a
// track's key at a cue by rewriting only the `key` line(s) of that track and
// cue, every other byte of the file kept as it was (comments, blank lines,
// line ends, the other keys). Pure text in, text out, so that it can be
// tested by tables of lines before and after.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/source/source_lexer.h"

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

// The value of a track's key at a cue as its line writes it.
struct KeyValue {
  double value = 0.0;
  bool is_int = false;                     // an `int` key
  bool ramp = false;                       // a float key with `~`
};

// The key lines of one source text, found once (at a reload, after an
// edit): what the panel reads every frame and what an edit starts from.
class KeyIndex {
 public:
  // One well-formed `key` line of the text.
  struct Line {
    source::SourceLine lexed;
    std::string track;                     // the track word's text
    std::optional<uint16_t> track_index;   // "%INDEX": the track by its symbol
    uint16_t cue = 0;
    size_t value = 5;                      // the value's word (6 for an int key)
    bool is_int = false;
    bool ramp = false;                     // a `~` word follows the value
  };

  KeyIndex() = default;
  explicit KeyIndex(std::string text);

  const std::string& text() const { return text_; }
  const std::vector<Line>& lines() const { return lines_; }

  // The index in lines() of the track's effective line at `cue`: of several,
  // the last (the later key replaces the earlier).
  std::optional<size_t> find(const TrackRef& track, uint16_t cue) const;
  // The value of that line, if there is one.
  std::optional<KeyValue> value(const TrackRef& track, uint16_t cue) const;

  // Applies `request` to the text. A change of value or ramp rewrites the
  // effective line only, a delete removes every line of the key (a comment
  // on one stays, as a line of its own). A new key goes after the track's
  // last key line before its cue (or before its first one after it, or
  // after the file's last key line, or at the end).
  KeyEditResult edit(const KeyEditRequest& request) const;

 private:
  std::string text_;
  std::vector<Line> lines_;                // in file order
  std::map<uint16_t, std::vector<size_t>> by_cue_;  // cue -> its lines, in file order
};

// KeyIndex(text).edit(request), for one edit of a text.
KeyEditResult edit_key(std::string_view text, const KeyEditRequest& request);

// The value of the track's key at `cue` as the source writes it: false when
// there is none. `is_int` says whether it is an integer key.
bool key_value(std::string_view text, const TrackRef& track, uint16_t cue, double& value,
               bool& is_int, bool& ramp);

// A float value as a key line writes it: the shortest text that reads back as
// the same single-precision number.
std::string key_value_text(float value);

}  // namespace qz::preview
