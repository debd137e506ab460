/*
 * Carries test projects between memory and disk: text and bytes are written into a temporary
 * folder, then parsed or packed from there by the real entry points. TempDir owns the folder and
 * deletes it when it goes out of scope, so it must outlive any use of the files in it. Failed
 * checks in these helpers are reported to the running test, and the helpers still return a result.
 */
#include "tools/source/tests/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

namespace qz::source::testing {

std::vector<uint8_t> hex(const std::string& text) {
  std::vector<uint8_t> out;
  std::string digits;
  for (char c : text)
    if (c != ' ' && c != '\n') digits.push_back(c);
  // Takes the digits in pairs; a last digit without a partner is ignored.
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(uint8_t(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
  return out;
}

std::string to_hex(const std::vector<uint8_t>& bytes) {
  static const char* kDigits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) s += ' ';
    s += kDigits[bytes[i] >> 4], s += kDigits[bytes[i] & 15];
  }
  return s;
}

TempDir::TempDir() {
  // The random number keeps tests that run at the same time out of each other's folders.
  std::random_device random;
  path_ = std::filesystem::temp_directory_path() / ("qz-source-test-" + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // The overload with an error code does not throw for a file that cannot be deleted, which
  // matters inside a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& relative, const std::string& bytes) const {
  std::filesystem::path full = path_ / relative;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream(full, std::ios::binary) << bytes;
}

std::vector<uint8_t> TempDir::read(const std::string& relative) const {
  std::ifstream in(path_ / relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

SourceResult parse_unpacked(const UnpackedProject& project, const TempDir& dir) {
  for (const auto& [path, bytes] : project.files) {
    EXPECT_TRUE(is_contained_path(path)) << path;
    dir.write(path, std::string(bytes.begin(), bytes.end()));
  }
  dir.write("project.qzp", project.source);
  return parse_source_file((dir.path() / "project.qzp").string());
}

// The edits apply in order, so a later one sees the text that earlier ones left.
std::string edited(std::string text, const std::vector<Edit>& edits) {
  for (const Edit& e : edits) {
    if (e.from.empty()) {
      text = e.to + text;
      continue;
    }
    size_t at = text.find(e.from);
    EXPECT_NE(at, std::string::npos) << "the fixture has no '" << e.from << "'";
    // The search goes on behind the inserted text, so a replacement that contains its own pattern
    // cannot loop: "a" to "aa" with all set turns "aba" into "aabaa".
    for (; at != std::string::npos; at = text.find(e.from, at + e.to.size())) {
      text.replace(at, e.from.size(), e.to);
      if (!e.all) break;
    }
  }
  return text;
}

PackResult pack_edited_copy(const std::filesystem::path& fixture, const std::string& source,
                            const TempDir& dir, const std::vector<Edit>& edits,
                            const std::vector<std::pair<std::string, std::string>>& extra_files,
                            PackOptions options) {
  namespace fs = std::filesystem;
  fs::copy(fixture, dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  for (const auto& [path, bytes] : extra_files) dir.write(path, bytes);
  // The text comes from the fixture, and the edited result replaces only the copy. It is written
  // last, so it also wins over an extra file of the same path.
  std::ifstream in(fixture / source, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  dir.write(source, edited(text, edits));
  std::string path = (dir.path() / source).string();
  PackResult r = pack_source(path, options);
  // Messages name the source as it was given; the tests name it by itself
  // (the folder ends in the platform's own separator).
  std::string prefix = path.substr(0, path.size() - source.size());
  auto relative = [&](std::string& s) {
    if (s.rfind(prefix, 0) == 0) s.erase(0, prefix.size());
  };
  relative(r.error);
  for (std::string& w : r.warnings) relative(w);
  return r;
}

}  // namespace qz::source::testing
