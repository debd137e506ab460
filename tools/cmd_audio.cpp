// quenzel-tool audio: the show's sound as a WAV file, the samples that the
// audio thread's data callback writes into a float stereo stream at 44100 Hz,
// from the first sample on.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/show_music.h"
#include "common/convert.h"
#include "tools/tool_command.h"

namespace qz::tool {
namespace {

constexpr const char* kUsage = "audio [--seconds S] [-o OUT.wav]";
constexpr uint16_t kIeeeFloatFormat = 3;
constexpr uint32_t kHeaderBytes = 58;
constexpr size_t kCallbackSamples = 2048;   // one device buffer; the size does not change the stream
// A WAV file counts its bytes in 32 bits.
constexpr double kMaxFrames = double((0xFFFFFFFFu - kHeaderBytes) / (audio::kOutputChannels * 4));

void put_u16(std::string& out, uint16_t v) {
  out.push_back(char(v & 0xFF));
  out.push_back(char(v >> 8));
}

void put_u32(std::string& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(char((v >> shift) & 0xFF));
}

// RIFF, the 18-byte "fmt " chunk of a non-PCM format (with its empty
// extension), the "fact" chunk that such formats carry, then "data".
void put_wav_header(std::string& out, uint32_t frames) {
  const uint32_t channels = audio::kOutputChannels;
  const uint32_t data_bytes = frames * channels * 4;
  out += "RIFF";
  put_u32(out, kHeaderBytes - 8 + data_bytes);
  out += "WAVEfmt ";
  put_u32(out, 18);
  put_u16(out, kIeeeFloatFormat);
  put_u16(out, uint16_t(channels));
  put_u32(out, audio::kOutputRate);
  put_u32(out, audio::kOutputRate * channels * 4);   // bytes per second
  put_u16(out, uint16_t(channels * 4));              // bytes per frame
  put_u16(out, 32);                                  // bits per sample
  put_u16(out, 0);                                   // no extension
  out += "fact";
  put_u32(out, 4);
  put_u32(out, frames);
  out += "data";
  put_u32(out, data_bytes);
}

// The mixer's output, buffer by buffer as the device would take it, little-endian.
void put_stream(std::string& out, audio::OutputMixer& mixer, uint64_t samples) {
  std::vector<float> buffer(kCallbackSamples);
  for (uint64_t done = 0; done < samples;) {
    size_t n = size_t(std::min<uint64_t>(kCallbackSamples, samples - done));
    mixer.fill_float(buffer.data(), n);
    for (size_t i = 0; i < n; ++i) put_u32(out, float_bits(buffer[i]));
    done += n;
  }
}

// Seconds in double precision, so that "0.01" is 441 frames, not 440.
bool parse_seconds(const std::string& text, double& seconds) {
  char* end = nullptr;
  seconds = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size() && seconds >= 0.0;
}

int run_audio(const Args& args, std::string& out) {
  (void)out;
  double seconds = 40.0;
  std::string path = "quenzel.wav";
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool has_value = i + 1 < args.size();
    if (a == "--seconds" && has_value) {
      if (!parse_seconds(args[++i], seconds)) {
        return usage_error(kUsage, "--seconds needs a number of seconds, 0 or more");
      }
    } else if (a == "-o" && has_value) {
      path = args[++i];
    } else {
      return usage_error(kUsage, "unexpected argument '" + a + "'");
    }
  }
  double frames = std::floor(seconds * double(audio::kOutputRate));
  if (frames > kMaxFrames) return usage_error(kUsage, "--seconds is too long for a WAV file");

  audio::ShowMusic music = audio::render_show_music();
  std::string wav;
  wav.reserve(kHeaderBytes + size_t(frames) * audio::kOutputChannels * 4);
  put_wav_header(wav, uint32_t(frames));
  put_stream(wav, *music.mixer, uint64_t(frames) * audio::kOutputChannels);
  write_file(path, std::string_view(wav));
  return 0;
}

}  // namespace

QZ_TOOL_COMMAND("audio", kUsage, run_audio);

}  // namespace qz::tool
