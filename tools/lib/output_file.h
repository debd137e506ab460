// The tools' output files, written whole or not at all: into a fresh file
// beside the target, then renamed over it, so a failed write (a full disk, a
// file-size limit) leaves whatever stood there before. A target that is a
// symlink is refused, never written through, and so is a target that is one
// of the command's inputs; a device or a pipe is written as it stands.
// Unfinished files and work folders are removed when a fatal stop ends the
// process, and an open progress line is ended before the stop's message.
#pragma once

#include <cstddef>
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
  ~OutputFile();                           // removes the temporary unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Appends bytes to the temporary file; failure is a fatal stop.
  void write(const void* data, size_t size);
  void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }

  // The open temporary file, for writers that take a FILE*.
  std::FILE* stream() { return file_; }

  // For writers that open a file by name: the temporary file's path, closed.
  const std::string& temporary_path();

  // Flushes, closes and renames the temporary file over the target; failure
  // is a fatal stop.
  void commit();
  // A writer's own failure: "cannot write TARGET: REASON", the temporary gone.
  [[noreturn]] void fail(std::string_view reason);

  const std::string& target() const { return target_; }

 private:
  std::string target_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
  bool committed_ = false;
  bool streaming_ = false;                 // a device or pipe, written in place
};

// The refusals of OutputFile, for a command that checks every target before
// its work begins.
void check_output_target(const std::string& target);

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
