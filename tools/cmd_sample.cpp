// sample [--blob FILE] TRACK TIME...: the baked track (by name or symbol
// index) at each time, as the float and the integer that "sync" and
// "syncInt" would read.
#include <cctype>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "project/project_model.h"
#include "project/sync_table.h"
#include "tools/tool_command.h"

namespace qz::tool {
namespace {

constexpr const char* kUsage = "sample [--blob FILE] TRACK TIME...";
constexpr const char* kHelp =
    "A track of the baked timeline at each TIME: the float and the integer that\n"
    "sync and syncInt read.\n"
    "\n"
    "  --blob FILE    a project blob or source (.qzp) (default: the embedded project)\n"
    "  TRACK          the track's name, or its symbol index 0 to 65535\n"
    "  TIME...        show times in seconds\n";

bool parse_track(const std::string& text, uint16_t& track) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || value > 65535) {
    return false;
  }
  track = uint16_t(value);
  return true;
}

// The first symbol index that carries `name`, as the source format reads a name.
bool find_track(const SymbolTable& symbols, const std::string& name, uint16_t& track) {
  SymbolView view = view_of(symbols);
  for (size_t i = 0; i < symbols.offsets.size() && i <= 0xFFFF; ++i) {
    if (name != symbol_text(view, uint16_t(i))) continue;
    track = uint16_t(i);
    return true;
  }
  return false;
}

int run_sample(const Args& args, std::string& out) {
  // 1. Arguments: --blob FILE anywhere, then TRACK and one or more TIMEs.
  std::optional<std::string> file;
  std::vector<std::string> values;
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg == "--blob") {
      if (i + 1 >= args.size()) return usage_error(kUsage, "--blob needs FILE");
      file = args[++i];
    } else if (!options_done && is_option_word(arg)) {
      return usage_error(kUsage, "unknown option " + arg);
    } else {
      values.push_back(arg);
    }
  }
  if (values.size() < 2) return usage_error(kUsage, "give TRACK and at least one TIME");
  uint16_t track = 0;
  // A TRACK that starts like a number is the symbol index; any other is a name.
  bool by_name = !values[0].empty() && !std::isdigit(static_cast<unsigned char>(values[0][0])) &&
                 values[0][0] != '-' && values[0][0] != '+';
  if (!by_name && !parse_track(values[0], track)) return usage_error(kUsage, "TRACK is 0 to 65535");
  std::vector<float> times;
  for (size_t i = 1; i < values.size(); ++i) {
    float t;
    if (!parse_float(values[i], t)) return usage_error(kUsage, "TIME is a number: " + values[i]);
    times.push_back(t);
  }

  // 2. The project and its sync table.
  std::optional<std::vector<uint8_t>> blob = load_blob(file);
  if (!blob) return usage_error(kUsage, "no project is embedded in this build: give --blob FILE");
  ProjectModel model = deserialize(*blob);
  if (by_name && !find_track(model.symbols, values[0], track))
    return usage_error(kUsage, "no symbol of the project is named '" + values[0] + "'");
  SyncTable table = bake(model.timeline);

  // 3. One line per time.
  for (float t : times) {
    out += format_float(sample_float(table, track, t)) + " " +
           std::to_string(sample_int(table, track, t)) + "\n";
  }
  return 0;
}

}  // namespace

const ToolCommand kSampleCommand{"sample", kUsage, run_sample, kHelp};

}  // namespace qz::tool
