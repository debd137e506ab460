// The preview's edits of its project source on disk: each edit of a key is
// made on the file as the last reload read it, and refused when the file has
// changed since (a save from the text editor that the preview has not yet
// reloaded would otherwise be lost). Undo writes back the texts before the
// preview's own edits, in turn, down to the file as it was.
#pragma once

#include <optional>
#include <string>
#include <vector>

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
  const std::string& text() const { return base_; }
  size_t undo_depth() const { return undo_.size(); }

 private:
  // The file's text, or why it cannot be changed now.
  std::optional<std::string> current(std::string& why) const;
  bool write(const std::string& text, std::string& why);

  std::string path_;
  std::string base_;                       // the file as the preview last knew it
  bool known_ = false;                     // base_ holds a reload's text
  std::vector<std::string> undo_;          // the texts before each own edit, oldest first
};

}  // namespace qz::preview
