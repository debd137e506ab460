// The checks of what a source fixes before the show runs: slots, formats,
// sizes, texture units and attachments, the kinds of every expression and
// the values of its constants, labels, keys and the asset ids that ops find.
// Used by source_checks.cpp, which words the op program's structure and
// gathers the warnings of both.
#pragma once

#include <vector>

#include "tools/source/blob_content.h"
#include "tools/source/project_source.h"
#include "tools/source/source_checks.h"

namespace qz::source {

// The warnings of these checks, unsorted and not yet silenced.
std::vector<SourceWarning> constant_warnings(const BlobContent& content, const SourceMap& map);

}  // namespace qz::source
