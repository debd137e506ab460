// The commands of quenzel-tool. Each cmd_*.cpp defines its commands;
// quenzel_tool.cpp lists them in one table and dispatches on the first
// argument.
//
// Conventions: a fatal stop prints its one-line message on standard error and
// exits 1 with nothing on standard output (commands assemble their output in
// `out` and the driver writes it once they return); a usage error exits 2.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "project/tune_section.h"
#include "tools/lib/gl_program_check.h"

namespace qz::tool {

using Args = std::vector<std::string>;

struct ToolCommand {
  const char* name;
  const char* usage;                       // "inspect [FILE]"
  int (*run)(const Args& args, std::string& out);
  const char* help = nullptr;              // what it does, then every option and its default
};

// One per command, each defined in its cmd_*.cpp.
extern const ToolCommand kAudioCommand;
extern const ToolCommand kCaptureCommand;
extern const ToolCommand kEvalCommand;
extern const ToolCommand kExportCommand;
extern const ToolCommand kInspectCommand;
extern const ToolCommand kJitCommand;
extern const ToolCommand kPackCommand;
extern const ToolCommand kPreviewCommand;
extern const ToolCommand kUnpackCommand;
extern const ToolCommand kExtractCommand;
extern const ToolCommand kProfileCommand;
extern const ToolCommand kRenderCommand;
extern const ToolCommand kSampleCommand;
// The preview's checking child: run by the tool itself, not listed in the help.
extern const ToolCommand kCheckCommand;
extern const ToolCommand kCheckCandidateCommand;

// Prints "usage: quenzel-tool USAGE" (and `why`, when given) on standard
// error and returns 2, for `return usage_error(...)`.
int usage_error(const char* usage, std::string_view why = {});

// Command-line scanning: options may stand anywhere; an argument that looks
// like a negative number ("-1", "-3.5") is a value, not an option.
bool is_option(std::string_view arg);
// As is_option, and anything else that reads as a float ("-inf", "-nan") is a
// value too: for commands whose plain arguments are numbers.
bool is_option_word(std::string_view arg);
// Takes a plain argument as the command's one FILE. The result is the usage
// error for an unknown option or a second FILE; empty when `arg` was taken.
std::string take_file(const std::string& arg, std::optional<std::string>& file);

// Files. Failures are fatal stops with the reason. A file read is an input
// that no output of the command replaces; a file written is written whole
// or not at all, never through a symlink (tools/lib/output_file.h).
std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
void write_file(const std::string& path, std::string_view text);

// A fresh directory of our own under the system's temporary folder, named
// PREFIX and a random number; failure is a fatal stop.
std::filesystem::path make_temp_dir(std::string_view prefix);

// The blob at `path`, or the project embedded in the show when `path` is
// absent. Without an embedded project, a usage error asks for FILE.
// A project source in `path` is packed in memory first; its mistakes are
// fatal stops with the source's own messages.
std::optional<std::vector<uint8_t>> load_blob(const std::optional<std::string>& path);

// A project as a command got it: the blob, and how its ops and shaders are
// named in messages (by source line and file when it came from a source).
struct LoadedProject {
  std::vector<uint8_t> blob;
  ProjectNames names;
};
// `werror`: a source's warnings stop it, as pack --werror; `minify`: its
// shaders go into the blob minified, as pack --minify.
std::optional<LoadedProject> load_project(const std::optional<std::string>& path,
                                          bool werror = false, bool minify = false);

// A file is a project source unless it starts with the blob magic: by its
// name (.qzp), or by a first statement of the source format. Anything else
// goes to the blob reader, whose messages say what is wrong with it.
bool is_project_source(const std::string& path, const std::vector<uint8_t>& bytes);

// After the engine's init program has run with its GL context current: the
// programs' compile and link failures stop the tool (with the driver's log
// at the shader's file and line), the uniform ops' mistakes are warnings on
// standard error.
// `werror`: the uniform warnings stop it too.
void check_gl_or_stop(const OpVm& engine, const ProjectNames& names, bool werror = false);

// The check a project passes before it is shown or shipped: load_project
// (a source packed, its warnings said), the engine's build, the set-up
// off-screen with check_gl_or_stop, and a first frame drawn and read back.
// Every failure is a fatal stop with render's message; the result is the
// blob that passed, with its names. Without `path` and an embedded
// project, nothing.
// `werror`: every warning, the source's and the uniforms', stops it.
std::optional<LoadedProject> check_project(const std::optional<std::string>& path,
                                           bool werror = false);

// The show's output stream as the preview plays it after a seek to show time
// `from` (the echo starting empty there; from 0, the stream from its first
// sample), handed over a piece at a time: the project's own `tune`, or
// without voices the show's.
std::function<void(float* out, size_t n)> show_sound_from(double from, const TuneVoices& tune = {});

// The tune a project blob carries (no voices: it plays the show's).
TuneVoices project_tune(const std::vector<uint8_t>& blob);

// Frames per second of the commands that draw at a rate: a whole number
// from 1 to kMaxFps ("60" or "60.0"); false otherwise.
constexpr int kMaxFps = 1000;
bool parse_fps(const std::string& text, int& fps);

// Seconds of warm-up frames before a kept one (render, capture, profile):
// 0 to kMaxWarmSeconds; false otherwise.
constexpr double kMaxWarmSeconds = 3600.0;
bool parse_warm(const std::string& text, double& seconds);

// C's "%.9g", the float format of every command.
std::string format_float(float value);

// Parses a 32-bit float ("1.5", "-3", "nan", "inf"); false on junk.
bool parse_float(std::string_view text, float& value);

}  // namespace qz::tool
