// Input and output files of the tool, through std::filesystem so that the
// same checks hold on every platform.
#include "tools/source/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/budgets.h"
#include "common/message_text.h"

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
  FILE* f = std::fopen(path.c_str(), "rb");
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

bool resolves_inside(const std::string& folder, const std::string& path) {
  std::error_code ec;
  fs::path root = fs::canonical(folder.empty() ? fs::path(".") : fs::path(folder), ec);
  if (ec) return false;
  fs::path target = fs::canonical(path, ec);
  if (ec) return false;
  auto [r, t] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
  return r == root.end() && t != target.end();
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
  // A fresh file beside the target, replacing whatever a stale one left.
  const fs::path temporary = full.string() + ".partial";
  fs::remove(temporary, ec);
  FILE* f = std::fopen(temporary.string().c_str(), "wb");
  if (f == nullptr) {
    return error = "cannot write " + message_name(temporary.string()) + ": " + std::strerror(errno), false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  int write_errno = ok ? 0 : errno;
  if (std::fclose(f) != 0 && ok) ok = false, write_errno = errno;
  // The rename replaces a link at the target itself, never what it names.
  if (ok) fs::rename(temporary, full, ec);
  if (!ok || ec) {
    // The reason: the write's own error, or the rename's.
    std::string why = !ok ? std::strerror(write_errno != 0 ? write_errno : EIO) : ec.message();
    fs::remove(temporary, ec);
    return error = "cannot write " + message_name(full.string()) + ": " + why, false;
  }
  return true;
}

}  // namespace qz::source
