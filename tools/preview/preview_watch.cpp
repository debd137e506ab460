// Polling the files of a build.
#include "tools/preview/preview_watch.h"

#include <fstream>
#include <system_error>

namespace qz::preview {
namespace {

// FNV-1a over the file's bytes; 0 when it cannot be read.
uint64_t digest_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return 0;
  uint64_t hash = 0xcbf29ce484222325ull;
  char buffer[4096];
  // The last, short read fails but still delivers bytes: 5000 bytes come as 4096 and then 904,
  // which gcount() lets through.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i)
      hash = (hash ^ uint8_t(buffer[i])) * 0x100000001b3ull;
  }
  return hash;
}

}  // namespace

FileWatch::Stamp FileWatch::stamp_of(const std::string& path) {
  std::error_code error;
  Stamp stamp;
  stamp.written = std::filesystem::last_write_time(path, error);
  // A file that vanishes between the two queries gets the same stamp as a missing one.
  if (error) return Stamp{};
  stamp.size = std::filesystem::file_size(path, error);
  if (error) return Stamp{};
  stamp.exists = true;
  // A larger file keeps digest 0 and is compared by time and size alone.
  if (stamp.size <= kDigestBytes) stamp.digest = digest_of(path);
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
