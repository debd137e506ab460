// The preview's edits of its project source on disk: each edit of a key is
// made on the file as the last reload read it, and refused when the file has
// changed since (a save from the text editor that the preview has not yet
// reloaded would otherwise be lost). Undo writes back the texts before the
// preview's own edits, in turn, down to the file as it was.
//
// The file is never rewritten in place: each edit replaces it whole (a new
// file beside it, renamed over it, with its mode), so a full disk or a stop
// at any moment leaves the old text or the new one. A source that is a
// symlink the maker made is edited through: the file it names is replaced
// and the link stays. A source that became a link, or a link to another
// file, since the last reload is refused like any change on disk.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/preview/preview_panel.h"
#include "tools/preview/preview_transport.h"
#include "tools/preview/sync_edit.h"

namespace qz::preview {

class SourceEditor {
 public:
  explicit SourceEditor(std::string path) : path_(std::move(path)) {}

  // A reload has read the file: edits from now on start from this text. A
  // text that is not the preview's own last edit came from outside, and the
  // undo history, which would overwrite it, is dropped.
  void reloaded();

  // The file's key edit; the message says what was done or why not.
  KeyEditResult edit(const KeyEditRequest& request);
  // Takes back the preview's last edit.
  KeyEditResult undo();

  // The text as of the last reload or own edit (empty before the first).
  const std::string& text() const { return base_.text(); }
  // Its key lines, found once per reload or own edit.
  const KeyIndex& keys() const { return base_; }
  size_t undo_depth() const { return undo_.size(); }

 private:
  // What the source's name stands for: a file, or a link and the file it
  // resolves to.
  struct Identity {
    bool link = false;
    std::string file;                      // the file to replace
    bool operator==(const Identity&) const = default;
  };
  std::optional<Identity> identity() const;
  // The file's text, or why it cannot be changed now.
  std::optional<std::string> current(std::string& why) const;
  bool write(const std::string& text, std::string& why);

  std::string path_;
  KeyIndex base_;                          // the file as the preview last knew it
  Identity known_identity_;                // what path_ stood for then
  bool known_ = false;                     // base_ holds a reload's text
  std::vector<std::string> undo_;          // the texts before each own edit, oldest first
};

// Where the show stands when a key is edited: the cue of the current time,
// and each track's value at that moment (the value a new key takes).
struct EditPlace {
  bool built = false;                      // false: nothing has built yet
  uint16_t cue = 0;
  std::function<double(const TrackRef& track)> value_now;
  // Each track's value where the cue starts: a key inserted there holds it,
  // so a ramp that the key splits keeps its curve.
  std::function<double(const TrackRef& track)> value_at_cue;
};

// The panel's sync editing: the tracks of the current build, the selected
// one, a value being typed, the last edit's message, and the source's
// editor when the preview shows a project source. Each message is printed
// as "preview: MESSAGE" and kept for the panel.
class SyncEditing {
 public:
  // `source`: the project source's path, or none for a blob or the embedded
  // project, which `name` names in the refusal.
  SyncEditing(std::optional<std::string> source, std::string name);

  // A reload has read the files; a good build reads `tracks`.
  void reloaded();
  void set_tracks(std::vector<TrackRef> tracks) { tracks_ = std::move(tracks); }

  void select(int step);                   // -1 the track above, 1 the one below, round
  bool start_typing();                     // Enter: a value for the selected key, if any
  // A typed value's keys and characters; false when no value is being typed.
  bool type(const PreviewEvent& event, const EditPlace& place);
  // Nudge: `value` is the direction; Add without a value: the track's now.
  void edit(KeyEdit kind, const EditPlace& place, std::optional<double> value = std::nullopt,
            bool coarse = false);
  void undo();

  // True once after an edit wrote the source: the preview reloads it then,
  // whatever the file's time says (a file system may keep whole seconds).
  bool take_written();
  // The tracks, the typed value and the message, into the panel's state.
  void fill_panel(PanelState& state, const EditPlace& place);
  // A message of the preview's (an edit's outcome, a screenshot): printed,
  // and shown in the panel.
  void say(const std::string& message);

 private:
  std::optional<TrackRef> selected_track();

  std::optional<SourceEditor> editor_;     // a project source: its key edits
  std::string name_;                       // the project's file name, for messages
  std::vector<TrackRef> tracks_;           // the tracks the current build reads
  std::string selected_;                   // the selected track's name
  std::optional<std::string> typing_;      // a value being typed for the selected key
  std::string message_;                    // the last edit's outcome
  bool written_ = false;
};

}  // namespace qz::preview
