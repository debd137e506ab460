// The RIFF container around float samples: the 18-byte "fmt " chunk of a
// non-PCM format (empty extension), the "fact" chunk such formats carry, and
// one "data" chunk; every field little-endian.
#include "tools/lib/wav_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/convert.h"
#include "common/fatal.h"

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

void write_float_wav(const std::string& path, const std::vector<float>& samples,
                     uint16_t channels, uint32_t rate) {
  // A RIFF size is 32 bits: longer tracks cannot be stored.
  uint64_t data_bytes = uint64_t(samples.size()) * 4;
  constexpr uint64_t kHeaderBytes = 58;
  if (channels == 0) fatal("cannot write " + path + ": a WAV file needs a channel");
  if (data_bytes > 0xFFFFFFFFull - kHeaderBytes)
    fatal("cannot write " + path + ": too long for a WAV file");
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t(kHeaderBytes + data_bytes));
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
  put_u32(bytes, uint32_t(samples.size() / channels));   // frames
  put_tag(bytes, "data");
  put_u32(bytes, uint32_t(data_bytes));
  for (float s : samples) put_u32(bytes, float_bits(s));

  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) fatal("cannot write " + path + ": " + std::strerror(errno));
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) fatal("cannot write " + path + ": " + std::strerror(errno));
}

}  // namespace qz
