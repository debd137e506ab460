// quenzel-tool preview: the maker's loop. The project in a window with its
// music, rebuilt when one of its files is saved, with a transport that seeks
// picture and music together.
#include <cmath>
#include <string>

#include "tools/embedded_hook.h"
#include "tools/lib/screen_size.h"
#include "tools/preview/preview_session.h"
#include "tools/tool_command.h"

namespace qz::tool {
namespace {

constexpr const char* kUsage =
    "preview [SOURCE.qzp|BLOB] [--size WxH] [--at T] [--paused] [--music FILE.wav]";
constexpr const char* kHelp =
    "The project in a window with its music, rebuilt when one of its files is saved.\n"
    "\n"
    "  FILE           a project source (.qzp) or blob (default: the embedded project)\n"
    "  --size WxH     the window's size, 1 to 16384 each (default 960x540)\n"
    "  --at T         show time to start at, seconds (default 0)\n"
    "  --paused       start with picture and music paused (default: playing)\n"
    "  --music FILE.wav  play this WAV instead of the project's tune\n";

// Fills `options` from the arguments; a non-empty result is the usage error.
std::string parse(const Args& args, preview::PreviewOptions& options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    bool takes_value = arg == "--size" || arg == "--at" || arg == "--music";
    if (takes_value && i + 1 >= args.size()) return arg + " needs a value";
    if (arg == "--size") {
      if (!parse_screen_size(args[++i], options.width, options.height))
        return "--size wants WxH (1 to 16384 each), not '" + args[i] + "'";
    } else if (arg == "--at") {
      float t = 0.0f;
      if (!parse_float(args[++i], t) || !std::isfinite(t) || t < 0.0f)
        return "--at wants seconds from 0 on, not '" + args[i] + "'";
      options.at = t;
    } else if (arg == "--music") {
      options.music = args[++i];
    } else if (arg == "--paused") {
      options.paused = true;
    } else if (std::string why = take_file(arg, options.file); !why.empty()) {
      return why;
    }
  }
  if (!options.file && embedded_blob().empty())
    return "this build has no embedded project: give FILE";
  return "";
}

int run_preview(const Args& args, std::string& /*out*/) {
  preview::PreviewOptions options;
  std::string why = parse(args, options);
  if (!why.empty()) return usage_error(kUsage, why);
  return preview::run_preview(options);
}

}  // namespace

const ToolCommand kPreviewCommand{"preview", kUsage, run_preview, kHelp};

}  // namespace qz::tool
