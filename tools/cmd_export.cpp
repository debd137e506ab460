// quenzel-tool export: a project as a program of its own, the show's engine
// with the project's blob in place of the embedded one. For Windows the
// result is packed as the build packs quenzel.exe (the same packer, the
// same settings), so exporting the show's own project gives quenzel.exe.
// Nothing is written before every check the show would fail has passed.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "engine/program_check.h"
#include "engine/program_work.h"
#include "project/project_model.h"
#include "tools/export/engine_image.h"
#include "tools/lib/offscreen_show.h"
#include "tools/lib/output_file.h"
#include "tools/lib/process.h"
#include "tools/source/pack_source.h"
#include "tools/tool_command.h"
#if defined(QZ_HAVE_EXEPACK)
#include "tools/exepack/exe_packer.h"
#endif

namespace qz::tool {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "export [FILE] -o NAME[.exe] [--platform windows|linux] [--max-size BYTES] [--werror] "
    "[--minify] [--engines DIR]";
constexpr const char* kHelp =
    "The project as a program of its own: the show's engine with the project's blob,\n"
    "checked as the show would run it (the pack checks, the shaders built and a\n"
    "first frame drawn off-screen). Prints its size, the engine's and the content's.\n"
    "\n"
    "  FILE              the project, a source or a blob (default: the embedded project)\n"
    "  -o NAME           the program to write: NAME.exe a packed Windows program,\n"
    "                    any other NAME a Linux program\n"
    "  --platform P      windows or linux, whatever NAME ends in\n"
    "  --max-size BYTES  refuse (nothing written) a program larger than this\n"
    "  --werror          the warnings stop the export and nothing is written\n"
    "  --minify          a source's shaders go into the program minified, as pack --minify\n"
    "  --engines DIR     where the engines are (default: engines/ beside quenzel-tool)\n";

// The small screen of the checks: what is checked is that the programs
// build and a frame draws, which any size shows.
constexpr int kCheckWidth = 160;
constexpr int kCheckHeight = 90;

enum class Platform { Windows, Linux };

struct ExportOptions {
  std::optional<std::string> file;
  std::string out;
  std::optional<Platform> platform;
  std::optional<uint64_t> max_size;
  bool werror = false;
  bool minify = false;
  std::optional<std::string> engines;
};

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string parse(const Args& args, ExportOptions& o) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool value = i + 1 < args.size();
    if (a == "--werror") {
      o.werror = true;
    } else if (a == "--minify") {
      o.minify = true;
    } else if ((a == "-o" || a == "--platform" || a == "--max-size" || a == "--engines") && !value) {
      return a + " needs a value";
    } else if (a == "-o") {
      o.out = args[++i];
    } else if (a == "--platform") {
      const std::string& p = args[++i];
      if (p != "windows" && p != "linux") return "--platform is windows or linux, not '" + p + "'";
      o.platform = p == "windows" ? Platform::Windows : Platform::Linux;
    } else if (a == "--max-size") {
      const std::string& n = args[++i];
      char* end = nullptr;
      unsigned long long v = std::strtoull(n.c_str(), &end, 10);
      if (n.empty() || n[0] < '0' || n[0] > '9' || *end != 0)
        return "--max-size needs a number of bytes";
      o.max_size = v;
    } else if (a == "--engines") {
      o.engines = args[++i];
    } else {
      std::string why = take_file(a, o.file);
      if (!why.empty()) return why;
    }
  }
  if (o.out.empty()) return "missing -o NAME";
  if (!o.platform) o.platform = ends_with(o.out, ".exe") ? Platform::Windows : Platform::Linux;
  return "";
}

// ---- the engines ---------------------------------------------------------

struct EngineFiles {
  std::string engine;  // the linked show, unpacked, with the show's blob
  std::string stub;    // Windows: the packer's start-up stub
};

EngineFiles engine_files(const ExportOptions& o) {
  fs::path dir = o.engines ? fs::path(*o.engines)
                           : fs::path(own_executable()).parent_path() / "engines";
  EngineFiles files;
  if (*o.platform == Platform::Windows) {
    files.engine = (dir / "windows" / "quenzel-engine.exe").string();
    files.stub = (dir / "windows" / "quenzel-stub.exe").string();
    for (const std::string& f : {files.engine, files.stub})
      if (!fs::is_regular_file(f))
        fatal("export: no Windows engine at " + f +
              ": install MinGW-w64 (scripts/packages.txt) and run the README's Windows build, "
              "which puts it there");
  } else {
    files.engine = (dir / "linux" / "quenzel").string();
    if (!fs::is_regular_file(files.engine))
      fatal("export: no Linux engine at " + files.engine +
            ": build the show beside the tool (ninja -C build quenzel-engine-linux)");
  }
  return files;
}

exporting::EngineImage read_engine_file(const std::string& path) {
  exporting::EngineImage engine;
  std::string why = exporting::read_engine(read_file(path), engine);
  if (!why.empty()) fatal("export: " + path + ": " + why);
  return engine;
}

// ---- the project and its checks -------------------------------------------

// "op N: ..." of the engine's checks at the op's source line, when there is one.
std::string at_op_line(const std::string& message, const ProjectNames& names) {
  if (names.source.empty() || message.rfind("op ", 0) != 0) return message;
  size_t colon = message.find(':');
  size_t op = size_t(std::strtoull(message.c_str() + 3, nullptr, 10));
  if (colon == std::string::npos || op >= names.op_lines.size()) return message;
  return names.source + ":" + std::to_string(names.op_lines[op]) + message.substr(colon);
}

// What would stop the show: the op program's structure and its work bound
// (before the engine is built, so that a source names the line), then the
// build itself, the GL set-up with its storage budget, the shaders and the
// uniforms, and a first frame.
void check_project(const LoadedProject& project, bool werror) {
  ProjectModel model = deserialize(project.blob);
  std::string fault = program_fault(model.ops);
  if (fault.empty()) fault = program_work_fault(model.ops, AssetIndex(model.assets));
  if (!fault.empty()) fatal(at_op_line(fault, project.names));
  OffscreenShow show(project.blob, kCheckWidth, kCheckHeight);
  check_gl_or_stop(show.engine(), project.names, werror);
  show.draw(0.0f);
}

// ---- the program ----------------------------------------------------------

struct Program {
  std::vector<uint8_t> bytes;
  uint64_t engine_size = 0;  // the same program with an empty project
};

// The blob of a project without sections: what the engine alone weighs.
const std::vector<uint8_t> kEmptyBlob = {'v', 'r', 'i', 'x', 0, 1, 0, 0};

#if defined(QZ_HAVE_EXEPACK)
// The image behind the stub, as qz-exepack packs quenzel.exe, unpacked
// again and compared before it is used.
std::vector<uint8_t> pack_windows(const std::vector<uint8_t>& image_bytes,
                                  const exepack::PeFile& stub) {
  exepack::PeFile image;
  std::string why = exepack::parse_pe(image_bytes, image);
  if (why.empty()) {
    exepack::Packed packed;
    const exepack::LzmaSettings settings;
    why = exepack::pack(image, stub, settings, packed);
    std::vector<uint8_t> unpacked;
    if (why.empty()) why = exepack::unpack(packed.exe, image.image_base, unpacked);
    if (why.empty() && unpacked != exepack::packed_layout(image, settings))
      why = "the packed exe unpacks to another image";
    if (why.empty()) return std::move(packed.exe);
  }
  fatal("export: the Windows program does not pack: " + why);
}
#endif

Program make_program(Platform platform, const EngineFiles& files, const std::vector<uint8_t>& blob) {
  exporting::EngineImage engine = read_engine_file(files.engine);
  Program program;
  if (platform == Platform::Linux) {
    program.bytes = exporting::with_blob(engine, blob);
    program.engine_size = exporting::with_blob(engine, kEmptyBlob).size();
    return program;
  }
#if defined(QZ_HAVE_EXEPACK)
  exepack::PeFile stub;
  std::string why = exepack::parse_pe(read_file(files.stub), stub);
  if (!why.empty()) fatal("export: " + files.stub + ": " + why);
  program.bytes = pack_windows(exporting::with_blob(engine, blob), stub);
  program.engine_size = pack_windows(exporting::with_blob(engine, kEmptyBlob), stub).size();
  return program;
#else
  fatal("export: this quenzel-tool has no exe packer (liblzma); export for Windows with a "
        "Linux build of quenzel-tool");
#endif
}

void write_program(const std::string& path, const std::vector<uint8_t>& bytes, Platform platform) {
  OutputFile out(path);
  out.write(bytes.data(), bytes.size());
  if (platform == Platform::Linux) {
    // A program: runnable by whoever may read it.
    std::error_code ignored;
    fs::permissions(out.temporary_path(),
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    ignored);
  }
  out.commit();
}

int run_export(const Args& args, std::string& out) {
  ExportOptions options;
  std::string why = parse(args, options);
  if (!why.empty()) return usage_error(kUsage, why);
  // 1. The engine, so that a missing one says so before the checks' work.
  EngineFiles files = engine_files(options);
  check_output_target(options.out);
  // 2. The project, packed with its checks, then what the show's run would meet.
  std::optional<LoadedProject> project = load_project(options.file, options.werror, options.minify);
  if (!project) return usage_error(kUsage, "this build has no embedded project: give FILE");
  protect_input(files.engine);
  check_project(*project, options.werror);
  // 3. The program, and the size it may have.
  Program program = make_program(*options.platform, files, project->blob);
  uint64_t size = program.bytes.size();
  if (options.max_size && size > *options.max_size)
    fatal("export: " + options.out + " would be " + std::to_string(size) + " bytes, " +
          std::to_string(size - *options.max_size) + " more than --max-size " +
          std::to_string(*options.max_size));
  // 4. Written whole, or not at all.
  write_program(options.out, program.bytes, *options.platform);
  const char* name = *options.platform == Platform::Windows ? "Windows" : "Linux";
  out += "exported " + options.out + " for " + name + ": " + std::to_string(size) +
         " bytes, the engine " + std::to_string(program.engine_size) + " and the content " +
         std::to_string(size - program.engine_size) + "\n";
  return 0;
}

}  // namespace

const ToolCommand kExportCommand{"export", kUsage, run_export, kHelp};

}  // namespace qz::tool
