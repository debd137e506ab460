// quenzel-tool audio: the show's sound as a WAV file, the samples that the
// audio thread's data callback writes into a float stereo stream at 44100 Hz,
// from the first sample on; with --from T, what the preview plays after a seek
// to T (the echo starting empty there).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "audio/show_music.h"
#include "common/budgets.h"
#include "common/fatal.h"
#include "tools/lib/wav_file.h"
#include "tools/preview/preview_music.h"
#include "tools/tool_command.h"

namespace qz::tool {
namespace {

constexpr const char* kUsage = "audio [FILE] [--seconds S] [--from T] [-o OUT.wav]";
constexpr const char* kHelp =
    "The show's output stream as a float stereo WAV file at 44100 Hz.\n"
    "\n"
    "  FILE           a project whose own tune plays (default: the embedded project;\n"
    "                 a project without a tune plays the show's)\n"
    "  --seconds S    how long, in seconds (default 40)\n"
    "  --from T       the sound the preview plays after a seek to show time T, the\n"
    "                 echo starting empty there (default: from the show's first sample)\n"
    "  -o OUT.wav     the file to write (default quenzel.wav)\n";
constexpr uint32_t kHeaderBytes = 58;
// A WAV file counts its bytes in 32 bits.
constexpr double kMaxFrames = double((0xFFFFFFFFu - kHeaderBytes) / (audio::kOutputChannels * 4));

// Seconds in double precision, so that "0.01" is 441 frames, not 440.
bool parse_seconds(const std::string& text, double& seconds) {
  char* end = nullptr;
  seconds = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size() && seconds >= 0.0;
}

int run_audio(const Args& args, std::string& out) {
  (void)out;
  double seconds = 40.0;
  std::optional<double> from;
  std::string path = "quenzel.wav";
  std::optional<std::string> file;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool has_value = i + 1 < args.size();
    if (a == "--seconds" && has_value) {
      if (!parse_seconds(args[++i], seconds)) {
        return usage_error(kUsage, "--seconds needs a number of seconds, 0 or more");
      }
    } else if (a == "--from" && has_value) {
      if (!parse_seconds(args[++i], from.emplace()) || !std::isfinite(*from)) {
        return usage_error(kUsage, "--from needs a show time in seconds, 0 or more");
      }
      if (*from > kMaxCommandSeconds) {
        return usage_error(kUsage, "--from wants a show time of at most " +
                                       format_float(float(kMaxCommandSeconds)) + " s");
      }
    } else if (a == "-o" && has_value) {
      path = args[++i];
    } else if (!is_option(a) && !file) {
      file = a;
    } else {
      return usage_error(kUsage, "unexpected argument '" + a + "'");
    }
  }
  double frames = std::floor(seconds * double(audio::kOutputRate));
  if (frames > kMaxFrames) return usage_error(kUsage, "--seconds is too long for a WAV file");
  // The budget before any work: the sound is mixed and written a piece at
  // a time, so memory stays small whatever its length.
  if (seconds > kMaxSoundSeconds) {
    fatal("audio of " + format_float(float(seconds)) + " s, more than the limit of " +
          format_float(float(kMaxSoundSeconds)) + " s");
  }
  // The project's own tune, or the show's when it has none (or when this
  // build embeds no project and none is named).
  TuneVoices tune;
  if (std::optional<LoadedProject> project = load_project(file)) tune = project_tune(project->blob);
  uint64_t samples = uint64_t(frames) * audio::kOutputChannels;
  write_float_wav_stream(path, samples, uint16_t(audio::kOutputChannels), audio::kOutputRate,
                         show_sound_from(from.value_or(0.0), tune));
  return 0;
}

}  // namespace

const ToolCommand kAudioCommand{"audio", kUsage, run_audio, kHelp};

}  // namespace qz::tool
