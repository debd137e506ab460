// Polling the files of a build.
#include "tools/preview/preview_watch.h"

#include <cstdio>
#include <system_error>

#include "tools/source/input_file.h"

namespace qz::preview {
namespace {

// FNV-1a over the file's first `limit` bytes; 0 when it cannot be read. A
// file put in the place of the one measured (a FIFO, a device) is not read:
// the window never waits on a file.
uint64_t digest_of(const std::string& path, uint64_t limit) {
  std::FILE* in = source::open_regular_file(path);
  if (in == nullptr) return 0;
  uint64_t hash = 0xcbf29ce484222325ull;
  uint8_t buffer[4096];
  size_t got = 0;
  for (uint64_t read = 0; read <= limit && (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;
       read += got) {
    for (size_t i = 0; i < got; ++i) hash = (hash ^ buffer[i]) * 0x100000001b3ull;
  }
  std::fclose(in);
  return hash;
}

}  // namespace

FileWatch::Stamp FileWatch::stamp_of(const std::string& path) {
  std::error_code error;
  Stamp stamp;
  stamp.written = std::filesystem::last_write_time(path, error);
  if (error) return Stamp{};
  stamp.size = std::filesystem::file_size(path, error);
  if (error) return Stamp{};
  stamp.exists = true;
  if (stamp.size <= kDigestBytes) stamp.digest = digest_of(path, kDigestBytes);
  return stamp;
}

std::vector<FileWatch::Stamp> FileWatch::stamps() const {
  std::vector<Stamp> all;
  all.reserve(paths_.size());
  for (const std::string& path : paths_) all.push_back(stamp_of(path));
  return all;
}

void FileWatch::watch(std::vector<std::string> paths) {
  paths_ = std::move(paths);
  // stamps() reads paths_, so the new list has to be in place first.
  seen_ = stamps();
  pending_.clear();
  changing_ = false;
}

bool FileWatch::poll() {
  std::vector<Stamp> now = stamps();
  if (now == seen_) {
    changing_ = false;                     // changed and changed back: nothing to do
    return false;
  }
  // seen_ stays as it was, so further polls also return true until watch() is called; another
  // write differs from pending_ and starts the wait again.
  if (changing_ && now == pending_) return true;
  pending_ = std::move(now);
  changing_ = true;
  return false;
}

}  // namespace qz::preview
