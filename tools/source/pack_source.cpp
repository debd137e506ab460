// The pack path shared by pack, the build's packer and every command that
// packs a source in memory.
#include "tools/source/pack_source.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "common/budgets.h"
#include "common/message_text.h"
#include "project/sync_table.h"
#include "tools/source/blob_content.h"
#include "tools/source/project_source.h"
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

}  // namespace

PackResult pack_parsed(SourceResult parsed, const std::string& display_name,
                       const PackOptions& options) {
  const std::string name = message_name(display_name);
  PackResult result;
  result.inputs = std::move(parsed.inputs);
  if (!parsed.ok()) return result.error = parsed.error, result;
  result.error = program_fault_in_source(parsed.content, parsed.map, name);
  if (!result.ok()) return result;
  result.error = timeline_fault(parsed.content, parsed.map, name);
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


PackResult pack_source(const std::string& path, const PackOptions& options) {
  return pack_parsed(parse_source_file(path), path, options);
}

}  // namespace qz::source
