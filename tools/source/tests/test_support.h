// Helpers shared by the project source tests: hex text, temporary folders,
// and an unpacked project written out and read back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/source/pack_source.h"
#include "tools/source/project_source.h"
#include "tools/source/source_writer.h"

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

// Writes `project` into `dir` as unpack does (every file, each checked to stay
// inside, then project.qzp) and parses that source again, as pack would.
SourceResult parse_unpacked(const UnpackedProject& project, const TempDir& dir);

// One change of a source text: `from` (which must occur) becomes `to`;
// every occurrence when `all`, and an empty `from` puts `to` in front.
struct Edit {
  std::string from;
  std::string to;
  bool all = false;
};

std::string edited(std::string text, const std::vector<Edit>& edits);

// The project folder `fixture` copied into `dir` with its source `source`
// edited (and `extra_files` added), packed there; the messages name the
// source by its file name alone.
PackResult pack_edited_copy(const std::filesystem::path& fixture, const std::string& source,
                            const TempDir& dir, const std::vector<Edit>& edits,
                            const std::vector<std::pair<std::string, std::string>>& extra_files,
                            PackOptions options);

}  // namespace qz::source::testing
