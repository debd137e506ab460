// Polling the files of a build.
#include "tools/preview/preview_watch.h"

#include <system_error>

namespace qz::preview {

FileWatch::Stamp FileWatch::stamp_of(const std::string& path) {
  std::error_code error;
  Stamp stamp;
  stamp.written = std::filesystem::last_write_time(path, error);
  if (error) return Stamp{};
  stamp.size = std::filesystem::file_size(path, error);
  if (error) return Stamp{};
  stamp.exists = true;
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
  if (changing_ && now == pending_) return true;
  pending_ = std::move(now);
  changing_ = true;
  return false;
}

}  // namespace qz::preview
