// The check a project passes before it is shown or shipped: packed, built,
// set up with its programs held to the driver, and a first frame drawn. The
// preview runs it in a child of its own ("check-candidate"), where the
// engine's fatal stop on a malformed project is only a failed check.
#include <memory>
#include <optional>
#include <string>

#include "funcs/func_registry.h"
#include "tools/lib/offscreen_show.h"
#include "tools/tool_command.h"

namespace qz::tool {
namespace {

constexpr const char* kUsage = "check-candidate [FILE] -o BLOB";
constexpr const char* kHelp =
    "The preview's check of a project, run in a child: packed, built, set up\n"
    "off-screen with its programs checked, and a first frame drawn; then the\n"
    "blob that passed is written. Every failure is the message render gives.\n"
    "\n"
    "  FILE           a project blob or source (.qzp) (default: the embedded project)\n"
    "  -o BLOB        the blob to write (required)\n";

// The check's off-screen screen: the driver compiles and links the same at
// any size, and a small one is quickly drawn.
constexpr int kCheckScreen = 16;

int run_check_candidate(const Args& args, std::string& /*out*/) {
  std::optional<std::string> file;
  std::string blob_out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o") {
      if (i + 1 >= args.size()) return usage_error(kUsage, "-o needs a value");
      blob_out = args[++i];
    } else if (std::string why = take_file(args[i], file); !why.empty()) {
      return usage_error(kUsage, why);
    }
  }
  if (blob_out.empty()) return usage_error(kUsage, "-o BLOB is required");
  std::optional<LoadedProject> project = check_project(file);
  if (!project) return usage_error(kUsage, "this build has no embedded project: give FILE");
  write_file(blob_out, project->blob);
  return 0;
}

constexpr const char* kCheckUsage = "check [FILE] [--werror]";
constexpr const char* kCheckHelp =
    "Checks a project as far as it can be checked without showing it: every\n"
    "check of pack, then the driver's compile and link of its shaders, its\n"
    "uniforms, and a first frame drawn off-screen. Nothing is written. The\n"
    "status is 0 when the project is good, 1 at its first error.\n"
    "\n"
    "  FILE           a project blob or source (.qzp) (default: the embedded project)\n"
    "  --werror       the warnings (pack's and the uniforms') stop the check\n";

// Silent when the project is good, as a compiler is: a build script reads
// the status.
int run_check(const Args& args, std::string& /*out*/) {
  std::optional<std::string> file;
  bool werror = false;
  for (const std::string& arg : args) {
    if (arg == "--werror") {
      werror = true;
    } else if (std::string why = take_file(arg, file); !why.empty()) {
      return usage_error(kCheckUsage, why);
    }
  }
  if (!check_project(file, werror))
    return usage_error(kCheckUsage, "this build has no embedded project: give FILE");
  return 0;
}

}  // namespace

std::optional<LoadedProject> check_project(const std::optional<std::string>& path,
                                           bool werror) {
  // 1. Packed from its source (the pack's warnings said), or read as it is.
  std::optional<LoadedProject> project = load_project(path, werror);
  if (!project) return std::nullopt;
  // 2. The engine's build before any GL: a malformed project stops here with
  //    the engine's own message, on a machine without GL too.
  //    Its ops' code is noted, so that a fault of the set-up or the first
  //    frame names its op as render names it.
  auto places = std::make_unique<FaultPlaces>(project->names);
  std::unique_ptr<OpVm> engine = places->build(project->blob);
  // 3. The set-up off-screen, its programs and uniforms held to the driver,
  //    and a first frame, read back so that the driver has finished it.
  OffscreenShow show(std::move(engine), kCheckScreen, kCheckScreen, std::move(places));
  check_gl_or_stop(show.engine(), project->names, werror);
  show.draw(0.0f);
  show.image();
  return project;
}

const ToolCommand kCheckCommand{"check", kCheckUsage, run_check, kCheckHelp};
const ToolCommand kCheckCandidateCommand{"check-candidate", kUsage, run_check_candidate, kHelp};

}  // namespace qz::tool
