// Writes a decoded blob as project source and the files it names, such that
// parsing that source packs the very same blob again.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/source/blob_content.h"

namespace qz::source {

struct UnpackedProject {
  std::string source;  // the project source text
  // Files the source names, by path relative to the source's folder.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
};

UnpackedProject write_source(const BlobContent& content);

}  // namespace qz::source
