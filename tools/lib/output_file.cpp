// Whole-or-nothing output files, the inputs they must not replace, and what
// a fatal stop removes.
#include "tools/lib/output_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <system_error>
#include <vector>

#include "common/fatal.h"
#include "common/message_text.h"

namespace qz {
namespace fs = std::filesystem;
namespace {

// What a fatal stop must leave tidy. Never destroyed: a stop may come while
// the process's exit-time destructors run.
struct Leftovers {
  std::mutex lock;
  std::vector<fs::path> paths;             // removed on a fatal stop
  std::vector<std::FILE*> streams;         // closed first (Windows removes no open file)
  std::vector<fs::path> inputs;            // never written over
};

Leftovers& leftovers() {
  static Leftovers* state = new Leftovers;
  return *state;
}

std::atomic<bool> g_progress_open{false};
std::atomic<void (*)()> g_fatal_step{nullptr};

void clean_up_at_fatal() {
  if (void (*step)() = g_fatal_step.load()) step();
  if (g_progress_open.exchange(false)) {
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  Leftovers& state = leftovers();
  std::lock_guard<std::mutex> hold(state.lock);
  for (std::FILE* stream : state.streams) std::fclose(stream);
  state.streams.clear();
  std::error_code ignored;
  for (const fs::path& path : state.paths) fs::remove_all(path, ignored);
  state.paths.clear();
}

void install_clean_up() { set_fatal_cleanup(clean_up_at_fatal); }

void track_stream(std::FILE* stream, bool open) {
  Leftovers& state = leftovers();
  std::lock_guard<std::mutex> hold(state.lock);
  if (open) {
    state.streams.push_back(stream);
  } else {
    std::erase(state.streams, stream);
  }
}

// Closes a stream of ours and forgets it; true when the close succeeded.
bool close_stream(std::FILE*& stream) {
  track_stream(stream, false);
  bool ok = std::fclose(stream) == 0;
  stream = nullptr;
  return ok;
}

std::string cannot_write_text(const std::string& path, std::string_view reason) {
  return "cannot write " + message_name(path) + ": " + std::string(reason);
}

std::atomic<void (*)(OutputStep)> g_step_hook{nullptr};
constexpr size_t kWriteChunk = 64 * 1024;    // bytes written between two Writing steps

void step(OutputStep reached) {
  if (void (*hook)(OutputStep) = g_step_hook.load()) hook(reached);
}

// Why the target may not be replaced: it is a link, or one of the inputs;
// empty when it may.
std::string refusal_of(const std::string& target) {
  std::error_code error;
  fs::file_status status = fs::symlink_status(target, error);
  if (fs::is_symlink(status)) return "refusing to write through the symlink " + message_name(target);
  if (!fs::exists(status)) return "";
  std::vector<fs::path> inputs;
  {
    Leftovers& state = leftovers();
    std::lock_guard<std::mutex> hold(state.lock);
    inputs = state.inputs;
  }
  for (const fs::path& input : inputs) {
    if (fs::equivalent(input, target, error)) return "refusing to write over the input " + message_name(target);
  }
  return "";
}

}  // namespace

void check_output_target(const std::string& target) {
  std::string refusal = refusal_of(target);
  if (!refusal.empty()) fatal(refusal);
}

void set_output_step_hook(void (*hook)(OutputStep step)) { g_step_hook.store(hook); }

namespace {

// A fresh name beside the target: ".NAME.partial-NUMBER" in its folder.
std::string temporary_name(const std::string& target, unsigned number) {
  fs::path path(target);
  std::string name = "." + path.filename().string() + ".partial-" + std::to_string(number);
  return (path.parent_path() / name).string();
}

}  // namespace

OutputFile::OutputFile(std::string target) : target_(std::move(target)) {
  check_output_target(target_);
  // A device or a pipe (/dev/stdout, a FIFO) is written as a stream: it
  // cannot be replaced, and renaming over it would put a file in its place.
  std::error_code error;
  fs::file_status status = fs::status(target_, error);
  if (fs::is_directory(status)) cannot_write(std::strerror(EISDIR));
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    file_ = std::fopen(target_.c_str(), "wb");
    if (file_ == nullptr) cannot_write(std::strerror(errno));
    track_stream(file_, true);
    streaming_ = true;
    return;
  }
  open_temporary();
}

OutputFile::OutputFile(std::string target, std::string& error)
    : target_(std::move(target)), error_(&error) {
  error.clear();
  std::string refusal = refusal_of(target_);
  if (!refusal.empty()) {
    failed(refusal);
    return;
  }
  std::error_code ignored;
  if (fs::is_directory(fs::symlink_status(target_, ignored))) {
    cannot_write(std::strerror(EISDIR));
    return;
  }
  open_temporary();
}

void OutputFile::open_temporary() {
  std::random_device random;
  for (int attempt = 0; attempt < 100 && file_ == nullptr; ++attempt) {
    temporary_ = temporary_name(target_, random());
    errno = 0;
    file_ = create_new_file(temporary_);
    if (file_ == nullptr && errno != EEXIST) {
      temporary_.clear();
      cannot_write(std::strerror(errno));
      return;
    }
  }
  if (file_ == nullptr) {
    temporary_.clear();
    cannot_write("no fresh temporary name beside it");
    return;
  }
  track_stream(file_, true);
  remove_on_fatal(temporary_);
  step(OutputStep::Created);
}

OutputFile::~OutputFile() {
  if (committed_) return;
  if (file_ != nullptr) close_stream(file_);
  if (streaming_ || temporary_.empty()) return;
  std::error_code ignored;
  fs::remove(temporary_, ignored);
  forget_on_fatal(temporary_);
}

bool OutputFile::write(const void* data, size_t size) {
  if (!ok()) return false;
  if (size == 0) return true;
  if (file_ == nullptr) return cannot_write(std::strerror(EBADF));
  const char* bytes = static_cast<const char*>(data);
  for (size_t done = 0; done < size;) {
    size_t part = std::min(size - done, kWriteChunk);
    if (std::fwrite(bytes + done, 1, part, file_) != part) return cannot_write(std::strerror(errno));
    done += part;
    step(OutputStep::Writing);
  }
  return true;
}

const std::string& OutputFile::temporary_path() {
  if (streaming_) return target_;       // written by name as it stands
  if (file_ != nullptr && !close_stream(file_)) cannot_write(std::strerror(errno));
  return temporary_;
}

bool OutputFile::commit() {
  if (!ok()) return false;
  if (file_ != nullptr) {
    bool closed = std::fflush(file_) == 0;
    closed = close_stream(file_) && closed;
    if (!closed) return cannot_write(std::strerror(errno));
  }
  if (streaming_) return committed_ = true;
  step(OutputStep::Written);
  // The target is checked again: a link planted meanwhile is refused too.
  std::string refusal = refusal_of(target_);
  if (!refusal.empty()) return failed(refusal);
  // The file that is replaced keeps its mode (not its owner: that takes rights).
  std::error_code error;
  fs::file_status old = fs::status(target_, error);
  if (!error && fs::is_regular_file(old)) {
    fs::permissions(temporary_, old.permissions(), error);
    if (error) return cannot_write(error.message());
  }
  fs::rename(temporary_, target_, error);
  if (error) return cannot_write(error.message());
  committed_ = true;
  forget_on_fatal(temporary_);
  step(OutputStep::Replaced);
  return true;
}

bool OutputFile::failed(const std::string& message) {
  if (file_ != nullptr) close_stream(file_);
  if (!streaming_ && !temporary_.empty()) {
    std::error_code ignored;
    fs::remove(temporary_, ignored);
    forget_on_fatal(temporary_);
  }
  if (error_ == nullptr) fatal(message);
  if (error_->empty()) *error_ = message;
  return false;
}

bool OutputFile::cannot_write(std::string_view reason) {
  return failed(cannot_write_text(target_, reason.empty() ? "write error" : reason));
}

void OutputFile::fail(std::string_view reason) {
  error_ = nullptr;                     // a writer's own failure always stops
  cannot_write(reason);
  fatal(cannot_write_text(target_, reason));
}

void write_whole_file(const std::string& path, std::string_view bytes) {
  OutputFile file(path);
  file.write(bytes);
  file.commit();
}

void protect_input(const std::string& path) {
  Leftovers& state = leftovers();
  std::lock_guard<std::mutex> hold(state.lock);
  state.inputs.emplace_back(path);
}

void remove_on_fatal(const fs::path& path) {
  install_clean_up();
  Leftovers& state = leftovers();
  std::lock_guard<std::mutex> hold(state.lock);
  state.paths.push_back(path);
}

void forget_on_fatal(const fs::path& path) {
  Leftovers& state = leftovers();
  std::lock_guard<std::mutex> hold(state.lock);
  std::erase(state.paths, path);
}

void run_at_fatal(void (*step)()) {
  install_clean_up();
  g_fatal_step.store(step);
}

void set_progress_line_open(bool open) {
  install_clean_up();
  g_progress_open.store(open);
}

}  // namespace qz
