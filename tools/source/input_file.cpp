// Input and output files of the tool, through std::filesystem so that the
// same checks hold on every platform.
#include "tools/source/input_file.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/budgets.h"
#include "common/message_text.h"
#include "tools/lib/output_file.h"

namespace qz::source {
namespace fs = std::filesystem;

bool read_input_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& why) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  if (ec) return why = ec.message(), false;
  // Opening a FIFO would block and a device would never end: stat first.
  if (!fs::is_regular_file(status)) return why = "not a regular file", false;
  uintmax_t size = fs::file_size(path, ec);
  if (ec) return why = ec.message(), false;
  if (size > kMaxInputFileBytes) {
    why = std::to_string(size) + " bytes, more than the limit of " +
            std::to_string(kMaxInputFileBytes);
    return false;
  }
  FILE* f = open_regular_file(path);
  if (f == nullptr) return why = "cannot open", false;
  // Read at most one byte past the size seen, so a file that grows while it
  // is read is still bounded.
  bytes.assign(size_t(size) + 1, 0);
  size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return why = "read error", false;
  if (n > size) return why = "the file grew while it was read", false;
  bytes.resize(n);
  return true;
}

std::optional<std::string> resolved_inside(const std::string& folder, const std::string& path,
                                           std::string& why) {
  why.clear();
  std::error_code ec;
  fs::path target = fs::canonical(path, ec);
  if (ec) return why = ec.message(), std::nullopt;
  fs::path root = fs::canonical(folder.empty() ? fs::path(".") : fs::path(folder), ec);
  if (ec) return std::nullopt;
  auto [r, t] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
  if (r != root.end() || t == target.end()) return std::nullopt;
  return target.string();
}

// Every component of `relative` below `folder` that exists must be a real
// folder (or, for the last, not a symlink): a planted link would redirect
// the write outside.
bool no_links_below(const fs::path& folder, const fs::path& relative, std::string& error) {
  fs::path at = folder;
  for (const fs::path& part : relative) {
    at /= part;
    std::error_code ec;
    fs::file_status s = fs::symlink_status(at, ec);
    if (ec || !fs::exists(s)) return true;  // nothing there yet: created below as a folder
    if (fs::is_symlink(s)) {
      return error = "refusing to write through the symlink " + message_name(at.string()), false;
    }
  }
  return true;
}

bool write_contained_file(const std::string& folder, const std::string& relative,
                          const std::vector<uint8_t>& bytes, std::string& error) {
  const fs::path full = fs::path(folder) / relative;
  if (!no_links_below(folder, relative, error)) return false;
  std::error_code ec;
  fs::create_directories(full.parent_path(), ec);
  if (ec) {
    return error = "cannot create " + message_name(full.parent_path().string()) + ": " + ec.message(), false;
  }
  // Whatever stands at the target (a file, a pipe) is replaced, never
  // written into: a link there was refused above.
  OutputFile file(full.string(), error);
  return file.write(bytes.data(), bytes.size()) && file.commit();
}

}  // namespace qz::source
