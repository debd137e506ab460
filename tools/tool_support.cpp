// Shared pieces of the commands: usage errors, files, the default blob, and
// the number formats.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include "common/fatal.h"
#include "common/message_text.h"
#include "project/project_model.h"
#include "tools/embedded_hook.h"
#include "tools/source/blob_content.h"
#include "tools/lib/output_file.h"
#include "tools/preview/preview_music.h"
#include "tools/source/input_file.h"
#include "tools/source/pack_source.h"
#include "tools/source/project_source.h"
#include "tools/tool_command.h"

namespace qz::tool {

int usage_error(const char* usage, std::string_view why) {
  if (!why.empty()) std::fprintf(stderr, "quenzel-tool: %.*s\n", int(why.size()), why.data());
  std::fprintf(stderr, "usage: quenzel-tool %s\n", usage);
  return 2;
}

bool is_option(std::string_view arg) {
  if (arg.size() < 2 || arg[0] != '-') return false;
  char c = arg[1];
  bool numeric = (c >= '0' && c <= '9') || c == '.';
  return !numeric;
}

bool is_option_word(std::string_view arg) {
  float ignored;
  return is_option(arg) && !parse_float(arg, ignored);
}

std::string take_file(const std::string& arg, std::optional<std::string>& file) {
  if (is_option(arg)) return "unknown option " + arg;
  if (file) return "more than one FILE";
  file = arg;
  return "";
}

std::filesystem::path make_temp_dir(std::string_view prefix) {
  // A TMPDIR that is no folder is a fatal stop with the reason, not an exception.
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) fatal("no temporary folder: " + error.message());
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path dir = base / (std::string(prefix) + std::to_string(random()));
    if (std::filesystem::create_directory(dir, error)) return dir;
  }
  fatal("cannot create a working directory in " + message_name(base.string()));
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!source::read_input_file(path, bytes, why)) fatal("cannot read " + message_name(path) + ": " + why);
  protect_input(path);
  return bytes;
}

void write_file(const std::string& path, std::string_view text) { write_whole_file(path, text); }

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

namespace {

// The statements a source may start with, besides the ops.
constexpr std::string_view kSourceStatements[] = {"header", "sections", "symbols", "file",
                                                  "asset",  "durations", "key", "tune"};

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The first word of the text past a byte order mark, blank lines and comments.
std::string_view first_word(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  while (!text.empty()) {
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return {};
    text.remove_prefix(start);
    if (text.front() != '#') return text.substr(0, text.find_first_of(" \t\r\n#"));
    size_t end = text.find('\n');
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end);
  }
  return {};
}

// A source is packed as `pack` packs it: the structure check and the warnings
// come first. The one parse also gives the names that messages use.
LoadedProject pack_in_memory(const std::string& path, bool werror, bool minify) {
  source::SourceResult parsed = source::parse_source_file(path);
  LoadedProject project;
  if (parsed.ok()) project.names = source::source_names(path, parsed);
  source::PackOptions options;
  options.werror = werror;
  options.minify = minify;
  source::PackResult packed = source::pack_parsed(std::move(parsed), path, options);
  for (const std::string& warning : packed.warnings) std::fprintf(stderr, "%s\n", warning.c_str());
  if (!packed.ok()) fatal(packed.error);
  for (const std::string& input : packed.inputs) protect_input(input);
  project.blob = std::move(packed.blob);
  return project;
}

}  // namespace

bool is_project_source(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (is_blob(bytes)) return false;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (ends_with(path, ".qzp")) return true;
  std::string word(first_word(text));
  for (std::string_view statement : kSourceStatements)
    if (word == statement) return true;
  return source::op_info_by_name(word) != nullptr;
}

std::optional<LoadedProject> load_project(const std::optional<std::string>& path, bool werror,
                                          bool minify) {
  if (path) {
    std::vector<uint8_t> bytes = read_file(*path);
    if (is_project_source(*path, bytes)) return pack_in_memory(*path, werror, minify);
    return LoadedProject{std::move(bytes), {}};
  }
  std::span<const uint8_t> blob = embedded_blob();
  if (blob.empty()) return std::nullopt;
  return LoadedProject{std::vector<uint8_t>(blob.begin(), blob.end()), {}};
}

std::optional<std::vector<uint8_t>> load_blob(const std::optional<std::string>& path) {
  std::optional<LoadedProject> project = load_project(path);
  if (!project) return std::nullopt;
  return std::move(project->blob);
}

void check_gl_or_stop(const OpVm& engine, const ProjectNames& names, bool werror) {
  GlProgramReport report = check_gl_programs(engine, names);
  std::fputs(report.warnings.c_str(), stderr);
  // The fatal path writes past the C library's buffer: the warnings go out
  // first, as a C runtime may hold standard error that is a file or a pipe.
  std::fflush(stderr);
  bool stops = report.failed() || (werror && !report.warnings.empty());
  if (!stops) return;
  // The last line goes through the fatal path, which ends the process.
  std::string errors =
      report.failed() ? report.errors : "the warnings, which --werror makes errors";
  if (!errors.empty() && errors.back() == '\n') errors.pop_back();
  fatal(errors);
}

std::function<void(float* out, size_t n)> show_sound_from(double from, const TuneVoices& tune) {
  auto music = std::make_shared<preview::PreviewMusic>();
  music->use_tune(tune);
  music->seek(preview::music_sample_at(from));
  music->set_playing(true);
  return [music](float* out, size_t n) { music->fill(out, n); };
}

TuneVoices project_tune(const std::vector<uint8_t>& blob) { return blob_tune(blob); }

std::string format_float(float value) {
  // Not a number and infinity are spelled here, sign bit included, as
  // glibc spells them: the C runtimes of other systems write "nan" for
  // every NaN, or "nan(ind)", and the tool's text is the same bytes on all.
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", double(value));
  return text;
}

bool parse_float(std::string_view text, float& value) {
  std::string s(text);
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtof(s.c_str(), &end);
  return end == s.c_str() + s.size();
}

bool parse_fps(const std::string& text, int& fps) {
  float value = 0.0f;
  if (!parse_float(text, value) || !(value >= 1.0f && value <= float(kMaxFps))) return false;
  fps = int(value);
  return float(fps) == value;
}

bool parse_warm(const std::string& text, double& seconds) {
  float value = 0.0f;
  if (!parse_float(text, value) || !(value >= 0.0f && value <= float(kMaxWarmSeconds)))
    return false;
  seconds = double(value);
  return true;
}

}  // namespace qz::tool
