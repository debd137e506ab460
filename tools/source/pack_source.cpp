// The pack path shared by pack, the build's packer and every command that
// packs a source in memory.
#include "tools/source/pack_source.h"

#include "tools/source/blob_content.h"
#include "tools/source/project_source.h"
#include "tools/source/source_checks.h"

namespace qz::source {
namespace {

PackResult checked(SourceResult parsed, const std::string& name, const PackOptions& options) {
  PackResult result;
  result.inputs = std::move(parsed.inputs);
  if (!parsed.ok()) return result.error = parsed.error, result;
  result.error = program_fault_in_source(parsed.content, parsed.map, name);
  if (!result.ok()) return result;
  for (const SourceWarning& w : source_warnings(parsed.content, parsed.map))
    result.warnings.push_back(warning_line(name, w));
  if (options.werror && !result.warnings.empty()) {
    size_t n = result.warnings.size();
    result.error = name + ": " + std::to_string(n) + (n == 1 ? " warning" : " warnings") +
                   ", which --werror makes errors";
    return result;
  }
  result.blob = encode_blob(parsed.content);
  return result;
}

}  // namespace

PackResult pack_source(const std::string& path, const PackOptions& options) {
  return checked(parse_source_file(path), path, options);
}

PackResult pack_source_text(std::string_view text, const std::string& display_name,
                            const std::string& base_dir, const PackOptions& options) {
  return checked(parse_source_text(text, display_name, base_dir), display_name, options);
}

}  // namespace qz::source
