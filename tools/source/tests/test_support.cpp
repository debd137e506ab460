/*
 * Turns hex text into bytes and back, and gives tests a disk folder that lives as long as its
 * object. parse_unpacked builds on that folder: it writes a project's files there, then parses the
 * source from disk.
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
  // Pairs are cut after spaces and newlines are gone, so "0 23f" gives 02 3f; a last digit without
  // a partner is dropped.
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
  std::random_device random;
  path_ = std::filesystem::temp_directory_path() / ("qz-source-test-" + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // With an error code, remove_all reports file system errors without throwing; an exception
  // leaving this destructor would end the program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::write(const std::string& relative, const std::string& bytes) const {
  std::filesystem::path full = path_ / relative;
  std::filesystem::create_directories(full.parent_path());
  // The temporary stream closes as this statement ends, so the bytes are flushed before a later
  // read or parse.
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

}  // namespace qz::source::testing
