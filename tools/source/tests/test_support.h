// Helpers shared by the project source tests: hex text, temporary folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qz::source::testing {

// "02 3f 80" -> bytes; spaces are ignored.
std::vector<uint8_t> hex(const std::string& text);
std::string to_hex(const std::vector<uint8_t>& bytes);

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& relative, const std::string& bytes) const;
  std::vector<uint8_t> read(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

}  // namespace qz::source::testing
