// WAV files of 32-bit IEEE float samples (format tag 3), as the tools write
// the show's sound track.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qz {

// Writes interleaved `samples` at `rate` frames per second; failure is a
// fatal stop naming the file.
void write_float_wav(const std::string& path, const std::vector<float>& samples,
                     uint16_t channels, uint32_t rate);

}  // namespace qz
