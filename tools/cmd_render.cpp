// quenzel-tool render: one frame of the show at a chosen show time, drawn
// without a display and written as a PNG.
#include <cctype>
#include <optional>
#include <string>

#include "common/fatal.h"
#include "tools/lib/offscreen_show.h"
#include "tools/lib/png_file.h"
#include "tools/lib/screen_size.h"
#include "tools/tool_command.h"

namespace qz::tool {
namespace {

constexpr const char* kUsage =
    "render [FILE] --time T [--size WxH] [--warm SECONDS] [--fps N] -o OUT.png";
constexpr const char* kHelp =
    "One frame of the project at a show time, drawn off-screen, as a PNG.\n"
    "\n"
    "  FILE           a project blob or source (.qzp) (default: the embedded project)\n"
    "  --time T       show time in seconds (required)\n"
    "  --size WxH     screen size in pixels, 1 to 16384 each (default 1920x1080)\n"
    "  --warm SECONDS first the frames of the SECONDS before T, as a capture at --fps\n"
    "                 draws them, so that what frames leave to the next (feedback)\n"
    "                 is in the picture; 0 to 3600 (default 0: the frame alone, from\n"
    "                 the state the set-up leaves)\n"
    "  --fps N        frames per second of the warm-up, 1 to 1000 (default 60)\n"
    "  -o OUT.png     the picture to write; its name ends in .png (required)\n";

struct RenderOptions {
  std::optional<std::string> file;         // absent: the embedded project
  std::optional<float> time;               // show time in seconds
  int width = 1920;                        // screen pixels
  int height = 1080;
  double warm = 0.0;                       // seconds of frames drawn before the kept one
  int fps = 60;                            // their rate
  std::string out;                         // the PNG to write
};

// Fills `options` from the arguments; a non-empty result is the usage error.
std::string parse(const Args& args, RenderOptions& options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    bool takes_value =
        arg == "--time" || arg == "--size" || arg == "-o" || arg == "--warm" || arg == "--fps";
    if (takes_value && i + 1 >= args.size()) return arg + " needs a value";
    if (arg == "--time") {
      float t = 0.0f;
      if (!parse_float(args[++i], t)) return "--time wants seconds, not '" + args[i] + "'";
      options.time = t;
    } else if (arg == "--size") {
      if (!parse_screen_size(args[++i], options.width, options.height))
        return "--size wants WxH (1 to 16384 each), not '" + args[i] + "'";
    } else if (arg == "--warm") {
      if (!parse_warm(args[++i], options.warm))
        return "--warm wants seconds from 0 to 3600, not '" + args[i] + "'";
    } else if (arg == "--fps") {
      if (!parse_fps(args[++i], options.fps))
        return "--fps wants a whole number from 1 to 1000, not '" + args[i] + "'";
    } else if (arg == "-o") {
      options.out = args[++i];
    } else if (std::string why = take_file(arg, options.file); !why.empty()) {
      return why;
    }
  }
  if (!options.time) return "--time is required";
  if (options.out.empty()) return "-o OUT.png is required";
  return "";
}

// The picture is a PNG, so its name says so (in any case: ".PNG" too).
bool png_name(const std::string& path) {
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  for (char& c : end) c = char(std::tolower(static_cast<unsigned char>(c)));
  return end == ".png";
}

int run_render(const Args& args, std::string& /*out*/) {
  RenderOptions options;
  std::string why = parse(args, options);
  if (!why.empty()) return usage_error(kUsage, why);
  if (!png_name(options.out))
    fatal("render writes PNG pictures only: name the file *.png, not " + options.out);
  std::optional<LoadedProject> project = load_project(options.file);
  if (!project) return usage_error(kUsage, "this build has no embedded project: give FILE");

  // Context, engine, set-up, then the one frame at the asked time.
  OffscreenShow show(std::move(project->blob), options.width, options.height, project->names);
  check_gl_or_stop(show.engine(), project->names);
  show.warm_up(*options.time, options.warm, options.fps);
  show.draw(*options.time);
  write_png(options.out, show.image());
  return 0;
}

}  // namespace

const ToolCommand kRenderCommand{"render", kUsage, run_render, kHelp};

}  // namespace qz::tool
