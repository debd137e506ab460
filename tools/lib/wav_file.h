// WAV files: the tools write the show's sound track as 32-bit IEEE float
// samples (format tag 3), and read the music a maker gives them instead of
// the show's tune.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <functional>
#include <string>
#include <vector>

namespace qz {

// Writes interleaved `samples` at `rate` frames per second; failure is a
// fatal stop naming the file.
void write_float_wav(const std::string& path, const std::vector<float>& samples,
                     uint16_t channels, uint32_t rate);

// The frame rates, sample kinds and channel counts that a maker's music may
// have: what the preview's device and the capture's sound track take without
// resampling.
constexpr uint32_t kMusicRates[] = {44100, 48000};

// A maker's music as read from its file.
struct WavMusic {
  uint32_t rate = 0;                       // frames per second: 44100 or 48000
  uint16_t channels = 0;                   // 1 or 2
  std::vector<float> samples;              // interleaved; 16-bit PCM as s / 32768

  // Interleaved stereo: a mono file's samples doubled, left and right.
  std::vector<float> stereo() const;
};

// Reads music from the bytes of a WAV file: 16-bit PCM or 32-bit float
// (format tags 1 and 3, or the same inside WAVE_FORMAT_EXTENSIBLE), mono or
// stereo, at 44100 or 48000 Hz. Every chunk's length is checked against the
// file before it is read. The result is empty when `out` holds the music,
// else what was found and why it cannot be used ("22050 Hz: the music must
// be 44100 or 48000 Hz").
std::string parse_music_wav(std::span<const uint8_t> bytes, WavMusic& out);

// parse_music_wav on the file at `path`; a file that cannot be read or used
// is a fatal stop, "PATH: " and the reason.
WavMusic read_music_wav(const std::string& path);

// Hands over `count` interleaved samples in pieces: fills `out` with the
// next `n`.
using SampleSource = std::function<void(float* out, size_t n)>;

// The same file streamed: `count` samples from `source`, a piece at a time,
// so a long track never stands whole in memory. The length is checked
// against the format before anything is written.
void write_float_wav_stream(const std::string& path, uint64_t count, uint16_t channels,
                            uint32_t rate, const SampleSource& source);

}  // namespace qz
