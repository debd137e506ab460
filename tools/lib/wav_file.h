// WAV files of 32-bit IEEE float samples (format tag 3), as the tools write
// the show's sound track.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qz {

// Writes interleaved `samples` at `rate` frames per second; failure is a
// fatal stop naming the file.
void write_float_wav(const std::string& path, const std::vector<float>& samples,
                     uint16_t channels, uint32_t rate);

// Hands over `count` interleaved samples in pieces: fills `out` with the
// next `n`.
using SampleSource = std::function<void(float* out, size_t n)>;

// The same file streamed: `count` samples from `source`, a piece at a time,
// so a long track never stands whole in memory. The length is checked
// against the format before anything is written.
void write_float_wav_stream(const std::string& path, uint64_t count, uint16_t channels,
                            uint32_t rate, const SampleSource& source);

}  // namespace qz
