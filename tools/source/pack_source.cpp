// The pack path shared by pack, the build's packer and every command that
// packs a source in memory.
#include "tools/source/pack_source.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "common/budgets.h"
#include "common/message_text.h"
#include "project/sync_table.h"
#include "tools/source/blob_content.h"
#include "tools/source/packed_text.h"
#include "tools/source/project_source.h"
#include "tools/source/shader_minify.h"
#include "tools/source/source_checks.h"

namespace qz::source {
namespace {

// The sync table that every reader bakes from the timeline, sized as the
// bake sizes it (rows up to the latest key, columns from the lowest keyed
// track to the highest): one beyond its budget makes every reader stop, so
// the pack stops first, at the line of the latest key.
std::string timeline_fault(const BlobContent& content, const SourceMap& map,
                           const std::string& name) {
  const TimelineContent& timeline = content.timeline;
  std::vector<float> cues = cue_times(timeline);
  float latest = 0.0f;
  int line = 0;
  uint16_t first = 65535, last = 0;
  auto take = [&](uint16_t cue, uint16_t track, int key_line) {
    if (cue >= cues.size()) return;
    first = std::min(first, track);
    last = std::max(last, track);
    if (cues[cue] > latest || line == 0) latest = std::max(latest, cues[cue]), line = key_line;
  };
  for (size_t i = 0; i < timeline.float_keys.size(); ++i)
    take(timeline.float_keys[i].cue, timeline.float_keys[i].track,
         i < map.float_key_lines.size() ? map.float_key_lines[i] : 0);
  for (size_t i = 0; i < timeline.int_keys.size(); ++i)
    take(timeline.int_keys[i].cue, timeline.int_keys[i].track,
         i < map.int_key_lines.size() ? map.int_key_lines[i] : 0);
  if (first > last) return "";
  double rows = double(std::ceil(latest * kStepsPerSecond)) + 1.0;
  double cols = double(last - first) + 1.0;
  double bytes = rows * cols * double(sizeof(SyncCell)) + cols;
  if (bytes <= double(kMaxSyncTableBytes)) return "";
  char text[160];
  std::snprintf(text, sizeof text,
                ": the key at %.9g s makes a sync table of %.0f rows x %.0f columns, more than "
                "the limit of %llu bytes",
                double(latest), rows, cols, static_cast<unsigned long long>(kMaxSyncTableBytes));
  return name + ":" + std::to_string(line) + text;
}

// ---- --minify ----------------------------------------------------------

// The warnings of a shader that stays as written, at its own file and line
// when a file declaration gives it (else at the record's line).
void warn_unminified(const MinifiedShader& shader, uint32_t id, int record_line,
                     const SourceMap& map, const std::string& name,
                     std::vector<std::string>& warnings) {
  const SourceMap::FileDeclaration* file = nullptr;
  for (const SourceMap::FileDeclaration& f : map.files)
    if (f.id == id && file == nullptr) file = &f;
  SourceWarning warning;
  warning.kind = warning_name(WarningKind::UnminifiedShader);
  warning.subject = file != nullptr ? file->name : std::to_string(id);
  if (silenced(warning, map)) return;
  // The file's path as the source names it, from the source's folder.
  std::string shown =
      file != nullptr ? name.substr(0, name.find_last_of("/\\") + 1) + file->path : name;
  for (const MinifyWarning& w : shader.warnings) {
    warning.text = w.text + ": the shader is packed as written";
    if (file == nullptr)
      warning.text = "asset " + warning.subject + ", line " + std::to_string(w.line) + ": " +
                     warning.text;
    warning.line = file != nullptr ? w.line : record_line;
    warnings.push_back(warning_line(shown, warning));
  }
}

// Every shader record (a text record of an id that a program op names)
// minified in place; a shader the minifier cannot read stays as it is.
void minify_shaders(BlobContent& content, const SourceMap& map, const std::string& name,
                    std::vector<std::string>& warnings) {
  std::set<uint32_t> shaders;
  for (const OpCode& op : content.ops)
    if (op.encoding == kEncProgram) shaders.insert({op.asset_a, op.asset_b});
  std::map<std::vector<uint8_t>, std::vector<uint8_t>> done;  // a file packed twice: once
  for (size_t r = 0; r < content.assets.size(); ++r) {
    AssetRecord& record = content.assets[r];
    if (!shaders.count(record.id) || !is_packed_text(record.data)) continue;
    auto [it, fresh] = done.try_emplace(record.data);
    if (fresh) {
      MinifiedShader m = minify_shader(std::string(record.data.begin(), record.data.end() - 1));
      std::optional<std::vector<uint8_t>> small =
          m.minified() ? to_packed_text(m.text) : std::nullopt;
      it->second = small ? *small : record.data;
      int record_line = r < map.asset_lines.size() ? map.asset_lines[r] : 0;
      if (!m.minified()) warn_unminified(m, record.id, record_line, map, name, warnings);
    }
    record.data = it->second;
  }
}

}  // namespace

PackResult pack_parsed(SourceResult parsed, const std::string& display_name,
                       const PackOptions& options) {
  const std::string name = message_name(display_name);
  PackResult result;
  result.inputs = std::move(parsed.inputs);
  if (!parsed.ok()) return result.error = parsed.error, result;
  result.error = program_fault_in_source(parsed.content, parsed.map, name);
  if (!result.ok()) return result;
  result.error = constant_fault_in_source(parsed.content, parsed.map, name);
  if (!result.ok()) return result;
  result.error = timeline_fault(parsed.content, parsed.map, name);
  if (!result.ok()) return result;
  for (const SourceWarning& w : source_warnings(parsed.content, parsed.map))
    result.warnings.push_back(warning_line(name, w));
  // Every check above has read the shaders as written; only the blob gets
  // them minified.
  if (options.minify) minify_shaders(parsed.content, parsed.map, name, result.warnings);
  if (options.werror && !result.warnings.empty()) {
    size_t n = result.warnings.size();
    result.error = name + ": " + std::to_string(n) + (n == 1 ? " warning" : " warnings") +
                   ", which --werror makes errors";
    return result;
  }
  result.blob = encode_blob(parsed.content);
  return result;
}


PackResult pack_source(const std::string& path, const PackOptions& options) {
  return pack_parsed(parse_source_file(path), path, options);
}

}  // namespace qz::source
