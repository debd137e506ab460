// Key edits written to the project source.
#include "tools/preview/preview_editor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/message_text.h"
#include "tools/lib/output_file.h"
#include "tools/source/input_file.h"

namespace qz::preview {
namespace {

namespace fs = std::filesystem;

// The file's text through the reader every input goes through: a FIFO, a
// device or a file past the input budget is refused before it is read.
std::optional<std::string> read_source(const std::string& path, std::string& why) {
  std::vector<uint8_t> bytes;
  std::string reason;
  if (!source::read_input_file(path, bytes, reason)) {
    why = "cannot read " + message_name(path) + ": " + reason;
    return std::nullopt;
  }
  return std::string(bytes.begin(), bytes.end());
}

std::string changed_on_disk(const std::string& path) {
  return message_name(fs::path(path).filename().string()) +
         " changed on disk since the last reload; nothing was changed";
}

}  // namespace

// The name is looked at without following it: a plain file stands for `path_` itself, a symlink
// for the file at the end of its chain. No answer means that the lookup failed, as it does for a
// link whose target is gone.
std::optional<SourceEditor::Identity> SourceEditor::identity() const {
  std::error_code error;
  fs::file_status status = fs::symlink_status(path_, error);
  if (error) return std::nullopt;
  if (!fs::is_symlink(status)) return Identity{false, path_};
  fs::path file = fs::canonical(path_, error);
  if (error) return std::nullopt;
  return Identity{true, file.string()};
}

// Takes the file as it is now as the base that later edits are checked against. When the name or
// the text cannot be read, the earlier base, identity and undo list all stay.
void SourceEditor::reloaded() {
  std::string why;
  std::optional<Identity> now = identity();
  std::optional<std::string> text = read_source(path_, why);
  if (!text || !now) return;
  // Undo entries are whole file texts, so after an outside change, restoring one would wipe that
  // change out. A reload that follows the editor's own write finds the text equal to `base_` and
  // keeps the list.
  if (!undo_.empty() && *text != base_.text()) undo_.clear();
  base_ = KeyIndex(std::move(*text));
  known_identity_ = *now;
  known_ = true;
}

std::optional<std::string> SourceEditor::current(std::string& why) const {
  // What the name stands for first: a link planted since the reload is not
  // written through, even to a file of the same text.
  std::optional<Identity> now = identity();
  if (known_ && now && *now != known_identity_) {
    why = now->link ? "refusing to write through the symlink " + message_name(path_) +
                          ": it has changed since the last reload"
                    : changed_on_disk(path_);
    return std::nullopt;
  }
  std::optional<std::string> text = read_source(path_, why);
  if (!text) return std::nullopt;
  // The bytes are compared, not the file time, so a file saved again unchanged still passes.
  // Before a first successful reload there is no base, and every edit is refused.
  if (!known_ || *text != base_.text()) {
    why = changed_on_disk(path_);
    return std::nullopt;
  }
  return text;
}

bool SourceEditor::write(const std::string& text, std::string& why) {
  // A new file beside the one the name stands for, renamed over it.
  std::string error;
  // Writing to the resolved file leaves a symlink in place and replaces what it points to.
  OutputFile file(known_identity_.file, error);
  if (file.write(text) && file.commit()) return true;
  why = error;
  return false;
}

KeyEditResult SourceEditor::edit(const KeyEditRequest& request) {
  KeyEditResult result;
  std::optional<std::string> text = current(result.message);
  if (!text) return result;
  result = base_.edit(request);
  if (!result.ok) return result;
  if (!write(result.text, result.message)) {
    result.ok = false;
    result.text.clear();
    return result;
  }
  // Reached only once the file is written, so a failed write leaves both the undo list and the
  // base as they were. Moving the base along lets the next edit pass `current()` without a reload
  // in between.
  undo_.push_back(std::move(*text));
  base_ = KeyIndex(result.text);
  return result;
}

KeyEditResult SourceEditor::undo() {
  KeyEditResult result;
  if (undo_.empty()) {
    result.message = "no edit of the preview's to undo";
    return result;
  }
  std::optional<std::string> text = current(result.message);
  if (!text) return result;
  // The entry is popped only after this write succeeds, so a failed undo can be tried again.
  if (!write(undo_.back(), result.message)) return result;
  base_ = KeyIndex(std::move(undo_.back()));
  undo_.pop_back();
  result.ok = true;
  // Read from `base_`, since the undo entry was moved from and popped.
  result.text = base_.text();
  result.message = "undone (" + std::to_string(undo_.size()) + " more to undo)";
  return result;
}

SyncEditing::SyncEditing(std::optional<std::string> source, std::string name)
    : name_(std::move(name)) {
  if (source) editor_.emplace(*source);
}

void SyncEditing::reloaded() {
  if (editor_) editor_->reloaded();
}

void SyncEditing::say(const std::string& message) {
  message_ = message;
  std::fprintf(stderr, "preview: %s\n", message.c_str());
}

// The selection is held as a name. One that matches no track falls back to the first track, and
// that choice is stored, so this call can change the selection.
std::optional<TrackRef> SyncEditing::selected_track() {
  if (tracks_.empty()) return std::nullopt;
  for (const TrackRef& track : tracks_)
    if (track.name == selected_) return track;
  selected_ = tracks_.front().name;
  return tracks_.front();
}

// With three tracks, a step of -1 from the first gives (0 - 1 + 3) % 3 = 2, the last. A step may
// not go back by more than the number of tracks, or the index would turn negative.
void SyncEditing::select(int step) {
  if (tracks_.empty()) return;
  int n = int(tracks_.size()), at = 0;
  while (at < n && tracks_[size_t(at)].name != selected_) ++at;
  // Up and Down go round; from no selection, the first track.
  at = at == n ? 0 : (at + step + n) % n;
  selected_ = tracks_[size_t(at)].name;
}

bool SyncEditing::start_typing() {
  if (!selected_track()) return false;
  // An empty string means that typing has begun; no string at all means that no entry is open.
  typing_ = "";
  return true;
}

// True means the event was used up. While an entry is open that holds for everything but Quit, so
// keys pressed then do not act as commands.
bool SyncEditing::type(const PreviewEvent& event, const EditPlace& place) {
  if (!typing_ || event.kind == PreviewEvent::Kind::Quit) return false;
  if (event.kind == PreviewEvent::Kind::Text) {
    if (std::string_view("0123456789.-+eE").find(event.text) != std::string_view::npos &&
        typing_->size() < 32)
      typing_->push_back(event.text);
    return true;
  }
  if (event.kind != PreviewEvent::Kind::KeyDown) return true;
  if (event.key == PreviewKey::Backspace && !typing_->empty()) typing_->pop_back();
  if (event.key == PreviewKey::Escape) typing_.reset();
  if (event.key != PreviewKey::Enter) return true;
  std::string text = *typing_;
  // The entry closes before the text is parsed, so a bad number ends typing too.
  typing_.reset();
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // `strtod` stops at the first character it cannot use, so "1.5-" fails the end test. Empty text
  // would pass that test and is caught by itself; "1e999" overflows to infinity and is refused as
  // not finite.
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value)) {
    say("'" + text + "' is no number");
    return true;
  }
  // A typed value sets the key, or adds it where the cue has none.
  std::optional<TrackRef> track = selected_track();
  // With no editor or no track this is false, and `edit()` then says what is missing.
  bool has_key = track && editor_ && editor_->keys().value(*track, place.cue);
  edit(has_key ? KeyEdit::SetValue : KeyEdit::Add, place, value);
  return true;
}

void SyncEditing::edit(KeyEdit kind, const EditPlace& place, std::optional<double> value,
                       bool coarse) {
  if (!editor_) return say("only a project source can be edited, not " + name_);
  if (!place.built) return say("nothing to edit before the project builds");
  std::optional<TrackRef> track = selected_track();
  if (!track) return say("the project has no tracks to edit");
  KeyEditRequest request{kind, *track, place.cue, value.value_or(0.0)};
  if (kind == KeyEdit::Nudge) {
    std::optional<KeyValue> old = editor_->keys().value(*track, place.cue);
    bool is_int = old && old->is_int;
    double step = is_int ? (coarse ? kCoarseIntNudge : kFineIntNudge)
                         : (coarse ? kCoarseNudge : kFineNudge);
    // For a nudge, `value` is a count of steps, one if absent: -1 on an integer key with `coarse`
    // set gives -kCoarseIntNudge.
    request.value = value.value_or(1.0) * step;
  }
  // A new key holds the value the track has where its cue starts (the
  // moment the key stands for), or now when the place cannot say.
  if (kind == KeyEdit::Add && !value)
    request.value = place.value_at_cue ? place.value_at_cue(*track) : place.value_now(*track);
  KeyEditResult result = editor_->edit(request);
  // A later failure does not clear an earlier success that `take_written()` has yet to report.
  written_ |= result.ok;
  say(result.message);
}

// Needs neither a track nor a built project, as it puts back the whole text; an edit that broke
// the build can be undone.
void SyncEditing::undo() {
  if (!editor_) return say("only a project source can be edited, not " + name_);
  KeyEditResult result = editor_->undo();
  written_ |= result.ok;
  say(result.message);
}

bool SyncEditing::take_written() {
  bool written = written_;
  written_ = false;
  return written;
}

// The typed text and the message are set before the `built` test, so they show even when there are
// no tracks to list. Rows are appended to those already in `state`.
void SyncEditing::fill_panel(PanelState& state, const EditPlace& place) {
  state.typing = typing_;
  state.message = message_;
  if (!place.built) return;
  std::optional<TrackRef> chosen = selected_track();
  for (const TrackRef& track : tracks_) {
    PanelTrack row;
    row.name = track.name;
    row.value = place.value_now(track);
    // Without a key at this cue, or without an editor, the row keeps its default key and ramp and
    // still shows the current value.
    if (std::optional<KeyValue> key = editor_ ? editor_->keys().value(track, place.cue)
                                              : std::nullopt) {
      row.key = key->value;
      row.ramp = key->ramp;
    }
    row.selected = chosen && chosen->name == track.name;
    state.tracks.push_back(std::move(row));
  }
}

}  // namespace qz::preview
