// Project source: the hand-written text form of a project (grammar in
// docs/project-format.md). Parsing resolves it, with the shader, image and
// raw files it names, into the exact content of the blob to pack.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/source/blob_content.h"

namespace qz::source {

struct SourceResult {
  BlobContent content;
  std::vector<std::string> inputs;  // the source and every file it read
  std::vector<int> op_lines;        // the source line of each op of content.ops
  std::string error;                // "FILE:LINE: what is wrong"; empty on success

  bool ok() const { return error.empty(); }
};

// Parses the source file at `path`; files it names are relative to its folder.
SourceResult parse_source_file(const std::string& path);

// Parses source `text` whose errors are reported as `display_name`, reading
// the files it names from `base_dir`.
SourceResult parse_source_text(std::string_view text, const std::string& display_name,
                               const std::string& base_dir);

// True when `path` is relative and stays inside the folder it is relative to
// (no root, no drive, no backslash, no ".." above the top).
bool is_contained_path(std::string_view path);

}  // namespace qz::source
