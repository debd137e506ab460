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
#include "tools/embedded_hook.h"
#include "tools/lib/output_file.h"
#include "tools/preview/preview_music.h"
#include "tools/source/input_file.h"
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
  fatal("cannot create a working directory in " + base.string());
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!source::read_input_file(path, bytes, why)) fatal("cannot read " + path + ": " + why);
  protect_input(path);
  return bytes;
}

void write_file(const std::string& path, std::string_view text) { write_whole_file(path, text); }

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<uint8_t>> load_blob(const std::optional<std::string>& path) {
  if (path) return read_file(*path);
  std::span<const uint8_t> blob = embedded_blob();
  if (blob.empty()) return std::nullopt;
  return std::vector<uint8_t>(blob.begin(), blob.end());
}

std::function<void(float* out, size_t n)> show_sound_from(double from) {
  auto music = std::make_shared<preview::PreviewMusic>();
  music->seek(preview::music_sample_at(from));
  music->set_playing(true);
  return [music](float* out, size_t n) { music->fill(out, n); };
}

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

}  // namespace qz::tool
