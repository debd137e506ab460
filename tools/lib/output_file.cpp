// Whole-or-nothing output files, the inputs they must not replace, and what
// a fatal stop removes.
#include "tools/lib/output_file.h"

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

[[noreturn]] void cannot_write(const std::string& path, std::string_view reason) {
  fatal("cannot write " + message_name(path) + ": " + std::string(reason));
}

}  // namespace

// The target may be replaced: it is no link and none of the inputs.
void check_output_target(const std::string& target) {
  std::error_code error;
  fs::file_status status = fs::symlink_status(target, error);
  if (fs::is_symlink(status)) fatal("refusing to write through the symlink " + message_name(target));
  if (!fs::exists(status)) return;
  std::vector<fs::path> inputs;
  {
    Leftovers& state = leftovers();
    std::lock_guard<std::mutex> hold(state.lock);
    inputs = state.inputs;
  }
  for (const fs::path& input : inputs) {
    if (fs::equivalent(input, target, error)) fatal("refusing to write over the input " + message_name(target));
  }
}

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
  if (fs::is_directory(status)) cannot_write(target_, std::strerror(EISDIR));
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    file_ = std::fopen(target_.c_str(), "wb");
    if (file_ == nullptr) cannot_write(target_, std::strerror(errno));
    track_stream(file_, true);
    streaming_ = true;
    return;
  }
  std::random_device random;
  for (int attempt = 0; attempt < 100 && file_ == nullptr; ++attempt) {
    temporary_ = temporary_name(target_, random());
    errno = 0;
    file_ = create_new_file(temporary_);
    if (file_ == nullptr && errno != EEXIST) cannot_write(target_, std::strerror(errno));
  }
  if (file_ == nullptr) cannot_write(target_, "no fresh temporary name beside it");
  track_stream(file_, true);
  remove_on_fatal(temporary_);
}

OutputFile::~OutputFile() {
  if (committed_) return;
  if (file_ != nullptr) close_stream(file_);
  if (streaming_) return;
  std::error_code ignored;
  fs::remove(temporary_, ignored);
  forget_on_fatal(temporary_);
}

void OutputFile::write(const void* data, size_t size) {
  if (size == 0) return;
  if (file_ == nullptr || std::fwrite(data, 1, size, file_) != size) fail(std::strerror(errno));
}

const std::string& OutputFile::temporary_path() {
  if (streaming_) return target_;       // written by name as it stands
  if (file_ != nullptr && !close_stream(file_)) fail(std::strerror(errno));
  return temporary_;
}

void OutputFile::commit() {
  if (streaming_) {
    bool ok = std::fflush(file_) == 0;
    ok = close_stream(file_) && ok;
    if (!ok) fail(std::strerror(errno));
    committed_ = true;
    return;
  }
  if (file_ != nullptr) {
    bool ok = std::fflush(file_) == 0;
    ok = close_stream(file_) && ok;
    if (!ok) fail(std::strerror(errno));
  }
  // The target is checked again: a link planted meanwhile is refused too.
  check_output_target(target_);
  std::error_code error;
  fs::rename(temporary_, target_, error);
  if (error) fail(error.message());
  committed_ = true;
  forget_on_fatal(temporary_);
}

void OutputFile::fail(std::string_view reason) {
  std::string why(reason.empty() ? "write error" : reason);
  if (file_ != nullptr) close_stream(file_);
  if (streaming_) cannot_write(target_, why);
  std::error_code ignored;
  fs::remove(temporary_, ignored);
  cannot_write(target_, why);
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
