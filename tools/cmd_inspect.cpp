// inspect [FILE] [--names]: the parsed project and its baked timeline as one
// JSON object, for people who make and check projects; --names adds the
// names that ops and keys refer to by number.
#include <optional>
#include <string>

#include "common/convert.h"
#include "project/op_encoding.h"
#include "project/project_model.h"
#include "project/sync_table.h"
#include "tools/json_writer.h"
#include "tools/lib/sha256.h"
#include "tools/tool_command.h"

namespace qz::tool {
namespace {

constexpr const char* kUsage = "inspect [FILE] [--names]";
constexpr const char* kHelp =
    "The parsed project as one JSON object: ops, symbols, assets, timeline and\n"
    "the baked sync table.\n"
    "\n"
    "  FILE           a project blob or source (.qzp) (default: the embedded project)\n"
    "  --names        adds each op's source word, and the symbol names of named ops\n"
    "                 (labels, uniforms, variables) and of key tracks, and, for a\n"
    "                 source, each op's line in it (default: off)\n";

// With --names, the name of symbol `index`; nothing for an index beyond the table.
void append_name(std::string& out, const ProjectModel& model, uint16_t index) {
  if (index >= model.symbols.offsets.size()) return;
  // The text opens with a comma, so it can only follow a member already written into an open
  // object.
  out += ", \"name\":";
  append_json_string(out, symbol_text(model.symbols, index));
}

// With --names: the op's word in project source, and the name of its symbol.
void append_op_names(std::string& out, const ProjectModel& model, const OpRecord& op) {
  if (op.kind >= kOpKindCount) return;
  out += ", \"op\":";
  append_json_string(out, op_word(op.kind));
  if (names_symbol(op_shape(op.kind))) append_name(out, model, op.index);
}

// With --names, `lines` (a source's line of each op; empty for a blob) gives "line".
void append_ops(std::string& out, const ProjectModel& model, bool names,
                const std::vector<int>& lines) {
  out += "  \"ops\": [";
  const char* sep = "\n";
  for (size_t index = 0; index < model.ops.size(); ++index) {
    const OpRecord& op = model.ops[index];
    out += sep;
    out += "    {\"kind\":" + std::to_string(op.kind) + ", \"flag\":" + std::to_string(op.flag) +
           ", \"index\":" + std::to_string(op.index) +
           ", \"asset_a\":" + std::to_string(op.asset_a) +
           ", \"asset_b\":" + std::to_string(op.asset_b) + ", \"formats\":[";
    for (size_t i = 0; i < op.formats.size(); ++i) {
      if (i > 0) out += ",";
      append_json_uint(out, op.formats[i]);
    }
    out += "]";
    if (names) append_op_names(out, model, op);
    if (names && index < lines.size()) out += ", \"line\":" + std::to_string(lines[index]);
    out += "}";
    sep = ",\n";
  }
  out += model.ops.empty() ? "],\n" : "\n  ],\n";
}

// Every stored symbol, by its offset (the same text symbol_text gives).
void append_symbols(std::string& out, const ProjectModel& model) {
  SymbolView view = view_of(model.symbols);
  out += "  \"symbols\": [";
  const char* sep = "\n";
  // Walking the offsets needs no symbol number, which append_name takes as 16 bits.
  for (uint32_t offset : model.symbols.offsets) {
    out += sep;
    out += "    ";
    append_json_string(out, text_at_offset(view, offset));
    sep = ",\n";
  }
  out += model.symbols.offsets.empty() ? "],\n" : "\n  ],\n";
}

void append_assets(std::string& out, const ProjectModel& model) {
  out += "  \"assets\": [";
  const char* sep = "\n";
  for (const Asset& asset : model.assets) {
    out += sep;
    // An asset's contents appear only as size and hash, enough to tell two assets apart without
    // dumping their bytes.
    out += "    {\"id\":" + std::to_string(asset.id) +
           ", \"size\":" + std::to_string(asset.data.size()) + ", \"sha256\":\"" +
           sha256_hex(asset.data) + "\"}";
    sep = ",\n";
  }
  out += model.assets.empty() ? "],\n" : "\n  ],\n";
}

void append_key(std::string& out, uint16_t track, const TimedKey& k, const ProjectModel* names) {
  bool is_float = k.key.kind == KeyKind::Float;
  out += "      {\"track\":" + std::to_string(track) + ", \"time\":";
  append_json_float(out, k.time);
  out += is_float ? ", \"kind\":\"float\"" : ", \"kind\":\"int\"";
  out += k.key.interpolate ? ", \"interpolate\":true" : ", \"interpolate\":false";
  out += ", \"value\":";
  // The value is stored as raw bits and the kind decides how to read them: 0x3F800000 is 1.0 for a
  // float key but 1065353216 for an integer key. Integers print unsigned.
  if (is_float) {
    append_json_float(out, bits_float(k.key.value));
  } else {
    append_json_uint(out, k.key.value);
  }
  // A track's number is also the number of the symbol that names it.
  if (names != nullptr) append_name(out, *names, track);
  out += "}";
}

void append_timeline(std::string& out, const Timeline& timeline, const ProjectModel* names) {
  out += "  \"timeline\": {\n    \"cues\": [";
  for (size_t i = 0; i < timeline.cues.size(); ++i) {
    if (i > 0) out += ", ";
    append_json_float(out, timeline.cues[i]);
  }
  out += "],\n    \"keys\": [";
  // The flag spans all tracks: the comma depends on whether a key was written before, not on which
  // track is current, so a track without keys leaves no stray comma.
  bool any = false;
  for (const auto& [track, keys] : timeline.tracks) {
    for (const TimedKey& k : keys) {
      out += any ? ",\n" : "\n";
      append_key(out, track, k, names);
      any = true;
    }
  }
  out += any ? "\n    ]\n  },\n" : "]\n  },\n";
}

void append_sync(std::string& out, const SyncTable& table) {
  // Only the table's dimensions and bounds are shown, not its cells.
  out += "  \"sync\": {\"rows\":" + std::to_string(table.rows) +
         ", \"cols\":" + std::to_string(table.cols) + ", \"first\":" + std::to_string(table.first) +
         ", \"last\":" + std::to_string(table.last) + "}\n";
}

int run_inspect(const Args& args, std::string& out) {
  std::optional<std::string> file;
  bool names = false;
  for (const std::string& arg : args) {
    if (arg == "--names") {
      names = true;
    } else if (std::string why = take_file(arg, file); !why.empty()) {
      return usage_error(kUsage, why);
    }
  }
  std::optional<LoadedProject> project = load_project(file);
  if (!project) return usage_error(kUsage, "no project is embedded in this build: give FILE");

  // Parse and bake first: a fatal stop leaves standard output empty.
  ProjectModel model = deserialize(project->blob);
  SyncTable table = bake(model.timeline);
  std::string json = "{\n";
  append_ops(json, model, names, project->names.op_lines);
  append_symbols(json, model);
  append_assets(json, model);
  append_timeline(json, model.timeline, names ? &model : nullptr);
  append_sync(json, table);
  json += "}\n";
  out += json;
  return 0;
}

}  // namespace

const ToolCommand kInspectCommand{"inspect", kUsage, run_inspect, kHelp};

}  // namespace qz::tool
