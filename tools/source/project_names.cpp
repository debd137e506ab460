// Names of a project's parts, from its source's parse.
#include "tools/source/project_names.h"

namespace qz::source {

ProjectNames source_names(const std::string& path, const SourceResult& parsed) {
  return {path, parsed.map.op_lines, parsed.texts};
}

std::string op_place(const ProjectNames& names, size_t op) {
  // A blob alone has no source, and an op past the end of op_lines has no line, so both fall back
  // to the index.
  if (names.source.empty() || op >= names.op_lines.size()) return "op " + std::to_string(op);
  return names.source + ":" + std::to_string(names.op_lines[op]);
}

std::string file_of_text(const std::vector<TextFile>& texts, std::string_view asset) {
  // Unpacked first, since the parse stores its texts through plain_text.
  std::string text = plain_text(asset);
  if (text.empty()) return "";
  for (const TextFile& file : texts)
    if (file.text == text) return file.path;
  return "";
}

}  // namespace qz::source
