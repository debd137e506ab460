// Writes a decoded blob as project source and the files it names, such that
// parsing that source packs the very same blob again.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/source/blob_content.h"
#include "tools/source/source_checks.h"

namespace qz::source {

struct UnpackedProject {
  std::string source;  // the project source text
  // Files the source names, by path relative to the source's folder.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
};

UnpackedProject write_source(const BlobContent& content);

// The "quiet" lines that keep the warnings of an unpacked source quiet: the
// blob holds what they warn of, so its source packs with --werror as the
// blob itself was packed. One line per kind, with the warnings' subjects (a
// warning about no subject quiets its whole kind); "" for no warnings.
std::string quiet_lines(const std::vector<SourceWarning>& warnings);

}  // namespace qz::source
