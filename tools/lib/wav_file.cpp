// The RIFF container around float samples: the 18-byte "fmt " chunk of a
// non-PCM format (empty extension), the "fact" chunk such formats carry, and
// one "data" chunk; every field little-endian.
#include "tools/lib/wav_file.h"

#include <algorithm>

#include "common/convert.h"
#include "common/fatal.h"
#include "tools/lib/output_file.h"

namespace qz {
namespace {

void put_u16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  put_u16(out, v & 0xFFFF);
  put_u16(out, v >> 16);
}
void put_tag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

}  // namespace

void write_float_wav_stream(const std::string& path, uint64_t count, uint16_t channels,
                            uint32_t rate, const SampleSource& source) {
  // A RIFF size is 32 bits: longer tracks cannot be stored.
  uint64_t data_bytes = count * 4;
  constexpr uint64_t kHeaderBytes = 58;
  if (channels == 0) fatal("cannot write " + path + ": a WAV file needs a channel");
  if (count > (0xFFFFFFFFull - kHeaderBytes) / 4)
    fatal("cannot write " + path + ": too long for a WAV file");
  std::vector<uint8_t> bytes;
  put_tag(bytes, "RIFF");
  put_u32(bytes, uint32_t(kHeaderBytes - 8 + data_bytes));
  put_tag(bytes, "WAVE");
  put_tag(bytes, "fmt ");
  put_u32(bytes, 18);
  put_u16(bytes, 3);                       // IEEE float
  put_u16(bytes, channels);
  put_u32(bytes, rate);
  put_u32(bytes, rate * channels * 4);     // bytes per second
  put_u16(bytes, channels * 4);            // bytes per frame
  put_u16(bytes, 32);                      // bits per sample
  put_u16(bytes, 0);                       // no extension
  put_tag(bytes, "fact");
  put_u32(bytes, 4);
  put_u32(bytes, uint32_t(count / channels));   // frames
  put_tag(bytes, "data");
  put_u32(bytes, uint32_t(data_bytes));

  OutputFile file(path);
  file.write(bytes.data(), bytes.size());
  constexpr size_t kPieceSamples = 1 << 16;
  std::vector<float> piece(kPieceSamples);
  for (uint64_t done = 0; done < count;) {
    size_t n = size_t(std::min<uint64_t>(count - done, kPieceSamples));
    source(piece.data(), n);
    bytes.clear();
    for (size_t i = 0; i < n; ++i) put_u32(bytes, float_bits(piece[i]));
    file.write(bytes.data(), bytes.size());
    done += n;
  }
  file.commit();
}

void write_float_wav(const std::string& path, const std::vector<float>& samples,
                     uint16_t channels, uint32_t rate) {
  size_t at = 0;
  write_float_wav_stream(path, samples.size(), channels, rate, [&](float* out, size_t n) {
    std::copy_n(samples.data() + at, n, out);
    at += n;
  });
}

}  // namespace qz
