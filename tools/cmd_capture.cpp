// quenzel-tool capture: the show frame by frame at a fixed rate, without a
// display, as numbered PNGs with the sound track beside them, or as one .mp4
// when ffmpeg is installed.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "audio/show_music.h"
#include "common/budgets.h"
#include "common/fatal.h"
#include "common/message_text.h"
#include "tools/lib/offscreen_show.h"
#include "tools/lib/output_file.h"
#include "tools/lib/png_file.h"
#include "tools/lib/process.h"
#include "tools/lib/screen_size.h"
#include "tools/lib/wav_file.h"
#include "tools/tool_command.h"

namespace qz::tool {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "capture [FILE] [--fps N] [--size WxH] [--from T0] [--to T1] [--warm SECONDS] "
    "[--music FILE.wav] -o DIR|OUT.mp4";
constexpr const char* kHelp =
    "The show frame by frame at a fixed rate, drawn off-screen: numbered PNG frames\n"
    "and quenzel.wav in DIR, or one .mp4 (through ffmpeg).\n"
    "\n"
    "  FILE           a project blob or source (.qzp) (default: the embedded project)\n"
    "  --fps N        frames per second, 1 to 1000 (default 60)\n"
    "  --size WxH     screen size in pixels, 1 to 16384 each (default 1920x1080)\n"
    "  --from T0      show time of the first frame, seconds (default 0)\n"
    "  --to T1        no frame at or after this time (default: up to the show's end)\n"
    "  --warm SECONDS first, unwritten, the frames of the SECONDS before T0 at the\n"
    "                 same rate, so that a capture from T0 starts with the feedback a\n"
    "                 capture from 0 has there; 0 to 3600 (default 0)\n"
    "  --music FILE.wav  the sound track from this WAV instead of the project's tune\n"
    "  -o DIR|OUT.mp4 where the frames go (required)\n";
constexpr int kProgressWidth = 40;         // characters of the bar

struct CaptureOptions {
  std::optional<std::string> file;         // absent: the embedded project
  int fps = 60;                            // frames per second, 1 to kMaxFps
  int width = 1920;                        // screen pixels
  int height = 1080;
  float from = 0.0f;                       // show time of the first frame, seconds
  std::optional<float> to;                 // no frame at or after this time
  double warm = 0.0;                       // seconds of unwritten frames before `from`
  std::string out;                         // a directory, or a file ending in .mp4
  std::optional<std::string> music;        // a WAV file to play instead of the show's tune
};

// Fills `options` from the arguments; a non-empty result is the usage error.
std::string parse(const Args& args, CaptureOptions& options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    bool takes_value =
        arg == "--fps" || arg == "--size" || arg == "--from" || arg == "--to" || arg == "-o" ||
        arg == "--music" || arg == "--warm";
    if (takes_value && i + 1 >= args.size()) return arg + " needs a value";
    if (arg == "--fps") {
      if (!parse_fps(args[++i], options.fps))
        return "--fps wants a whole number from 1 to 1000, not '" + args[i] + "'";
    } else if (arg == "--size") {
      if (!parse_screen_size(args[++i], options.width, options.height))
        return "--size wants WxH (1 to 16384 each), not '" + args[i] + "'";
    } else if (arg == "--from" || arg == "--to") {
      float t = 0.0f;
      if (!parse_float(args[++i], t) || !std::isfinite(t) || t < 0.0f)
        return arg + " wants seconds from 0 on, not '" + args[i] + "'";
      (arg == "--from" ? options.from : options.to.emplace()) = t;
    } else if (arg == "--warm") {
      if (!parse_warm(args[++i], options.warm))
        return "--warm wants seconds from 0 to 3600, not '" + args[i] + "'";
    } else if (arg == "-o") {
      options.out = args[++i];
    } else if (arg == "--music") {
      options.music = args[++i];
    } else if (std::string why = take_file(arg, options.file); !why.empty()) {
      return why;
    }
  }
  if (options.out.empty()) return "-o DIR or -o OUT.mp4 is required";
  if (options.to && *options.to <= options.from) return "--to must come after --from";
  return "";
}

bool wants_video(const std::string& out) {
  return out.size() > 4 && out.compare(out.size() - 4, 4, ".mp4") == 0;
}

// Show time of frame `index`.
float frame_time(const CaptureOptions& options, uint64_t index) {
  return float(double(options.from) + double(index) / double(options.fps));
}

// Frames from --from on, up to --to or to the frame that ends the show;
// more than the budget is a fatal stop before any frame is drawn.
uint64_t count_frames(const CaptureOptions& options, const OffscreenShow& show) {
  for (uint64_t i = 0;; ++i) {
    if (i >= kMaxCaptureFrames) {
      fatal("capture of more than " + std::to_string(kMaxCaptureFrames) +
            " frames, the limit");
    }
    float t = frame_time(options, i);
    if (options.to && t >= *options.to) return i;
    if (show.ends_at(t)) return i + 1;
  }
}

// A --from past the show's end is the end itself: the one last frame, with
// the sound from there.
float clamp_to_end(float from, const OffscreenShow& show) {
  if (!show.ends_at(from)) return from;
  float low = 0.0f, high = from;           // ends_at(high) holds throughout
  if (show.ends_at(low)) return low;
  for (int i = 0; i < 200 && std::nextafter(low, high) < high; ++i) {
    float mid = low + (high - low) / 2.0f;
    (show.ends_at(mid) ? high : low) = mid;
  }
  return high;
}

// On a terminal a bar redrawn in place; elsewhere (a log) a plain line at
// every tenth of the frames and at the last.
void show_progress(uint64_t done, uint64_t total) {
  auto count = [](uint64_t n) { return static_cast<unsigned long long>(n); };
  if (!error_stream_is_terminal()) {
    if (total == 0 || done == total || done * 10 / total != (done - 1) * 10 / total)
      std::fprintf(stderr, "capture %llu/%llu frames\n", count(done), count(total));
    return;
  }
  int filled = total == 0 ? kProgressWidth : int(done * kProgressWidth / total);
  std::string bar(size_t(filled), '#');
  bar.resize(kProgressWidth, '.');
  std::fprintf(stderr, "\rcapture [%s] %llu/%llu frames", bar.c_str(), count(done), count(total));
  if (done == total) std::fputc('\n', stderr);
  std::fflush(stderr);
  set_progress_line_open(done != total);
}

// The maker's music over the same stretch, as stored (stereo, at its own
// rate, no echo); silence after its end.
std::vector<float> own_music_track(const WavMusic& music, double from, double seconds) {
  const uint64_t channels = audio::kOutputChannels;
  std::vector<float> stereo = music.stereo();
  uint64_t first = uint64_t(std::floor(from * music.rate)) * channels;
  std::vector<float> track(size_t(std::floor(seconds * music.rate)) * channels, 0.0f);
  for (size_t i = 0; i < track.size() && first + i < stereo.size(); ++i)
    track[i] = stereo[size_t(first + i)];
  return track;
}

std::string frame_name(uint64_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "frame_%06llu.png", static_cast<unsigned long long>(index));
  return name;
}

void prepare_dir(const fs::path& dir) {
  std::error_code error;
  fs::create_directories(dir, error);
  if (!fs::is_directory(dir)) fatal("capture: cannot create the directory " + message_name(dir.string()));
}

// Hands frames and sound to ffmpeg, by argument vector: no shell sees a name.
// "file:" keeps ffmpeg from reading a name as a protocol or an option. The
// video goes to a temporary file beside OUT, renamed over it once whole.
void encode_video(const std::string& ffmpeg, const fs::path& work, int fps,
                  const std::string& out) {
  OutputFile video(out);
  std::vector<std::string> args = {
      "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-framerate", std::to_string(fps),
      "-i", "file:" + (work / "frame_%06d.png").string(),
      "-i", "file:" + (work / "quenzel.wav").string(),
      "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-movflags", "+faststart",
      "-f", "mp4", "file:" + video.temporary_path()};
  int status = run_program(ffmpeg, args);
  std::error_code error;
  fs::remove_all(work, error);
  forget_on_fatal(work);
  if (status != 0) fatal("capture: ffmpeg failed (status " + std::to_string(status) + ")");
  video.commit();
}

int run_capture(const Args& args, std::string& /*out*/) {
  CaptureOptions options;
  std::string why = parse(args, options);
  if (!why.empty()) return usage_error(kUsage, why);
  std::optional<LoadedProject> project = load_project(options.file);
  if (!project) return usage_error(kUsage, "this build has no embedded project: give FILE");
  // The maker's music is read before any frame, so that a file it cannot use stops it at once.
  std::optional<WavMusic> music;
  if (options.music) music = read_music_wav(*options.music);

  // 1. Where the frames go: the directory asked for, or a working one for ffmpeg.
  bool video = wants_video(options.out);
  std::string ffmpeg = video ? find_program("ffmpeg") : "";
  if (video && ffmpeg.empty())
    fatal("capture: ffmpeg is not installed; give -o DIR for PNG frames and quenzel.wav");
  // The show is built and its programs checked before any folder is made.
  TuneVoices tune = project_tune(project->blob);
  OffscreenShow show(std::move(project->blob), options.width, options.height, project->names);
  check_gl_or_stop(show.engine(), project->names);
  fs::path dir = video ? make_temp_dir("quenzel-capture-") : fs::path(options.out);
  // The working folder goes on every fatal stop too, a build error included.
  if (video) remove_on_fatal(dir);
  prepare_dir(dir);

  // 2. The show, drawn frame by frame at the fixed rate.
  options.from = clamp_to_end(options.from, show);
  uint64_t total = count_frames(options, show);
  double seconds = double(total) / double(options.fps);
  if (seconds > kMaxSoundSeconds) {
    fatal("capture of " + format_float(float(seconds)) + " s, more than the limit of " +
          format_float(float(kMaxSoundSeconds)) + " s of sound");
  }
  // Every file's place is checked before the first frame is drawn.
  for (uint64_t i = 0; i < total; ++i) check_output_target((dir / frame_name(i)).string());
  check_output_target((dir / "quenzel.wav").string());
  show.warm_up(options.from, options.warm, options.fps);
  for (uint64_t i = 0; i < total; ++i) {
    show.draw(frame_time(options, i));
    write_png((dir / frame_name(i)).string(), show.image());
    show_progress(i + 1, total);
  }

  // 3. The sound of the same stretch: the maker's music as stored, or the
  //    show's as the preview plays it from --from on (positioned there, not
  //    mixed through), streamed.
  if (music) {
    write_float_wav((dir / "quenzel.wav").string(), own_music_track(*music, options.from, seconds),
                    uint16_t(audio::kOutputChannels), music->rate);
  } else {
    uint64_t samples = uint64_t(std::floor(seconds * audio::kOutputRate)) * audio::kOutputChannels;
    write_float_wav_stream((dir / "quenzel.wav").string(), samples,
                           uint16_t(audio::kOutputChannels), audio::kOutputRate,
                           show_sound_from(options.from, tune));
  }

  // 4. One video with its sound track, when one was asked for.
  if (video) encode_video(ffmpeg, dir, options.fps, options.out);
  return 0;
}

}  // namespace

const ToolCommand kCaptureCommand{"capture", kUsage, run_capture, kHelp};

}  // namespace qz::tool
