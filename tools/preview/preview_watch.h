// Watches the files a build was made from by their modification time and
// size, and a small file by its bytes as well (a file system may keep whole
// seconds only, and two saves of the same size within one would look the
// same), polled from the frame loop. Polling serves every editor: one that
// writes in place and one that saves to a new file and renames it over.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qz::preview {

class FileWatch {
 public:
  static constexpr uintmax_t kDigestBytes = 1 << 20;  // sources and shaders, not large images

  // From now on, changes are counted against the files as they are now.
  void watch(std::vector<std::string> paths);

  // True once a watched file has changed (written, replaced, removed or
  // created) and has then stayed as it is for one more poll, so that a
  // save in several writes is read once, whole.
  bool poll();

  const std::vector<std::string>& paths() const { return paths_; }

 private:
  struct Stamp {
    bool exists = false;
    std::filesystem::file_time_type written{};
    uintmax_t size = 0;
    uint64_t digest = 0;                   // of the bytes, for a file of at most kDigestBytes
    bool operator==(const Stamp&) const = default;
  };
  static Stamp stamp_of(const std::string& path);
  std::vector<Stamp> stamps() const;

  std::vector<std::string> paths_;
  std::vector<Stamp> seen_;                // as of the last build
  std::vector<Stamp> pending_;             // a change seen at the last poll, if any
  bool changing_ = false;
};

}  // namespace qz::preview
