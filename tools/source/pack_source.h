// Packing a project source into a blob, the way every command that takes a
// source does it: parse, the op program's structure check as the engine
// build will run it, then the warnings; the blob is encoded only from a
// source without errors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/source/project_source.h"

namespace qz::source {

struct PackOptions {
  bool werror = false;  // warnings stop the pack
  bool minify = false;  // shaders go into the blob minified (shader_minify.h)
};

struct PackResult {
  std::vector<uint8_t> blob;          // empty when the pack stopped
  std::vector<std::string> inputs;    // the source and every file it read
  std::vector<std::string> warnings;  // "FILE:LINE: warning: ...", in line order
                                      // (a shader's own, from minify, after the rest)
  std::string error;                  // "FILE:LINE: what is wrong"; empty on success

  bool ok() const { return error.empty(); }
};

// Packs the source file at `path`; files it names are relative to its folder.
PackResult pack_source(const std::string& path, const PackOptions& options = {});

// Packs a source already parsed from `display_name`, for a caller that
// keeps other uses of the parse (a parse that failed gives its error).
PackResult pack_parsed(SourceResult parsed, const std::string& display_name,
                       const PackOptions& options = {});

}  // namespace qz::source
