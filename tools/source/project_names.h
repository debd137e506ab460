// How messages name a project's parts: its ops by the source's lines, its
// shaders by the text files they came from. One parse of the source gives
// them, and every tool that draws a project (render, capture, profile, the
// preview and its checking child) names what failed from this one record.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/source/packed_text.h"
#include "tools/source/project_source.h"

namespace qz::source {

struct ProjectNames {
  std::string source;                      // the source file; empty: a blob alone
  std::vector<int> op_lines;               // the source line of each op
  std::vector<TextFile> texts;             // the source's text files
};

// The names of a project parsed from the source file `path`: its op lines
// and the text files the parse read.
ProjectNames source_names(const std::string& path, const SourceResult& parsed);

// Where op `op` stands in messages: "mine.qzp:12" with a source, "op 12"
// without.
std::string op_place(const ProjectNames& names, size_t op);

// The file whose text is `asset` (a shader as packed), or "" when none is.
std::string file_of_text(const std::vector<TextFile>& texts, std::string_view asset);

}  // namespace qz::source
