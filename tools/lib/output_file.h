// The tools' output files, written whole or not at all: into a fresh file
// beside the target, then renamed over it, so a failed write (a full disk, a
// file-size limit) leaves whatever stood there before; a file replaced keeps
// its mode. A target that is a symlink is refused, never written through,
// and so is a target that is one of the command's inputs; a device or a pipe
// is written as it stands. Unfinished files and work folders are removed
// when a fatal stop ends the process, and an open progress line is ended
// before the stop's message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace qz {

class OutputFile {
 public:
  // Checks the target and creates the temporary file; failure is a fatal
  // stop ("refusing to write through the symlink PATH", "cannot write PATH:
  // reason").
  explicit OutputFile(std::string target);
  // For a writer that goes on after a failure (the preview): every failure
  // and refusal is kept in `error` (the first one, in the words above) and
  // later steps do nothing. Whatever stands at the target is replaced, a
  // device or a pipe too, never opened: opening one can wait for ever.
  OutputFile(std::string target, std::string& error);
  ~OutputFile();                           // removes the temporary unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Appends bytes to the temporary file; failure is a fatal stop (or, with
  // an error to keep, false).
  bool write(const void* data, size_t size);
  bool write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }

  // The open temporary file, for writers that take a FILE*.
  std::FILE* stream() { return file_; }

  // For writers that open a file by name: the temporary file's path, closed.
  const std::string& temporary_path();

  // Flushes, closes and renames the temporary file over the target, with
  // the mode of the file it replaces; failure is a fatal stop (or false).
  bool commit();
  // A writer's own failure: "cannot write TARGET: REASON", the temporary gone.
  [[noreturn]] void fail(std::string_view reason);

  const std::string& target() const { return target_; }
  bool ok() const { return error_ == nullptr || error_->empty(); }

 private:
  void open_temporary();
  // Fatal, or kept in error_ with the temporary removed; false.
  bool failed(const std::string& message);
  bool cannot_write(std::string_view reason);

  std::string target_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
  std::string* error_ = nullptr;           // not null: failures are kept, not fatal
  bool committed_ = false;
  bool streaming_ = false;                 // a device or pipe, written in place
};

// The refusals of OutputFile, for a command that checks every target before
// its work begins.
void check_output_target(const std::string& target);

// The steps of a replacement, for a test that stops a writer between them:
// the temporary made, a part of the bytes written (after each 64 KiB), all
// of them flushed and closed, the target replaced.
enum class OutputStep : uint8_t { Created, Writing, Written, Replaced };
void set_output_step_hook(void (*hook)(OutputStep step));

// `bytes` into `path`, whole or not at all, as above.
void write_whole_file(const std::string& path, std::string_view bytes);

// A file the command reads: no output replaces it ("refusing to write over
// the input PATH").
void protect_input(const std::string& path);

// A work folder (or file) removed when a fatal stop ends the process, until
// it is forgotten.
void remove_on_fatal(const std::filesystem::path& path);
void forget_on_fatal(const std::filesystem::path& path);

// A step the fatal stop's clean-up runs first, on the failing thread (a
// watcher thread that must end before the process does). Added once each.
void run_at_fatal(void (*step)());

// Whether a progress line (text without its line end, redrawn with "\r") is
// on standard error now; a fatal stop ends it before its message.
void set_progress_line_open(bool open);

// Platform part: creates `path` as a new file for writing, failing when
// anything (a file, a link) is already there; null with errno otherwise.
std::FILE* create_new_file(const std::string& path);

}  // namespace qz
