// Key edits written to the project source.
#include "tools/preview/preview_editor.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace qz::preview {
namespace {

std::optional<std::string> read_file(const std::string& path) {
  // Binary, so that CR LF line ends come through unchanged: the text is compared byte for byte
  // with base_ and written back whole.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::string file_name(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

}  // namespace

void SourceEditor::reloaded() {
  std::optional<std::string> text = read_file(path_);
  // A failed read leaves base_ and the history alone; the next edit or undo reads the file again
  // and reports the failure if it lasts.
  if (!text) return;
  if (!undo_.empty() && *text != base_) undo_.clear();
  base_ = std::move(*text);
  known_ = true;
}

std::optional<std::string> SourceEditor::current(std::string& why) const {
  std::optional<std::string> text = read_file(path_);
  if (!text) {
    why = "cannot read " + path_;
    return std::nullopt;
  }
  // Without known_, an empty base_ would match an empty file that no reload has read.
  if (!known_ || *text != base_) {
    why = file_name(path_) + " changed on disk since the last reload; nothing was changed";
    return std::nullopt;
  }
  return text;
}

bool SourceEditor::write(const std::string& text, std::string& why) {
  // In place, so that the file keeps its links, owner and permissions.
  std::ofstream out(path_, std::ios::binary | std::ios::trunc);
  out.write(text.data(), std::streamsize(text.size()));
  if (out.flush()) return true;
  why = "cannot write " + path_;
  return false;
}

KeyEditResult SourceEditor::edit(const KeyEditRequest& request) {
  KeyEditResult result;
  std::optional<std::string> text = current(result.message);
  if (!text) return result;
  result = edit_key(*text, request);
  if (!result.ok) return result;
  if (!write(result.text, result.message)) {
    result.ok = false;
    return result;
  }
  // Only a text that reached the disk enters the history, so base_ and the last undo step stay one
  // edit apart.
  undo_.push_back(std::move(*text));
  base_ = result.text;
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
  // The step stays in the history unless the write succeeds. After edits from A to B to C, undo_
  // holds A and B and base_ is C; this writes B, makes it base_ and leaves A for the next undo.
  if (!write(undo_.back(), result.message)) return result;
  base_ = std::move(undo_.back());
  undo_.pop_back();
  result.ok = true;
  result.text = base_;
  result.message = "undone (" + std::to_string(undo_.size()) + " more to undo)";
  return result;
}

}  // namespace qz::preview
