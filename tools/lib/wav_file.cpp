// WAV files. Written: the RIFF container around float samples, the 18-byte
// "fmt " chunk of a non-PCM format (empty extension), the "fact" chunk such
// formats carry, and one "data" chunk. Read: any RIFF chunk list, walked
// with every length checked against the bytes that are there. Every field
// little-endian.
#include "tools/lib/wav_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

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

// Reads of a range already checked to lie inside the bytes.
uint16_t get_u16(std::span<const uint8_t> bytes, size_t at) {
  return uint16_t(bytes[at] | bytes[at + 1] << 8);
}
uint32_t get_u32(std::span<const uint8_t> bytes, size_t at) {
  return uint32_t(get_u16(bytes, at)) | uint32_t(get_u16(bytes, at + 2)) << 16;
}
bool has_tag(std::span<const uint8_t> bytes, size_t at, const char* tag) {
  return std::memcmp(bytes.data() + at, tag, 4) == 0;
}

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr size_t kFmtBytes = 16;               // the fields every "fmt " chunk has
constexpr size_t kExtensibleFmtBytes = 40;     // with the extension of WAVE_FORMAT_EXTENSIBLE
// The sub-format GUID of WAVE_FORMAT_EXTENSIBLE after its first two bytes,
// which hold the plain format tag.
constexpr uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                   0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The chunks that the reader uses, as spans inside the file.
struct WavChunks {
  std::optional<std::span<const uint8_t>> fmt;
  std::optional<std::span<const uint8_t>> data;
};

std::string chunk_name(std::span<const uint8_t> bytes, size_t at) {
  std::string name;
  for (size_t i = 0; i < 4; ++i) {
    uint8_t c = bytes[at + i];
    name += c >= 0x20 && c < 0x7F ? char(c) : '?';
  }
  return "'" + name + "'";
}

// Walks the RIFF chunk list; the first "fmt " and "data" chunks count.
std::string find_chunks(std::span<const uint8_t> bytes, WavChunks& chunks) {
  if (bytes.size() < 12 || !has_tag(bytes, 0, "RIFF") || !has_tag(bytes, 8, "WAVE"))
    return "not a WAV file (no RIFF WAVE header)";
  uint64_t riff_end = uint64_t(get_u32(bytes, 4)) + 8;
  if (riff_end > bytes.size())
    return "the file is cut off: its RIFF header counts " + std::to_string(riff_end) +
           " bytes, the file holds " + std::to_string(bytes.size());
  size_t at = 12;
  while (at < riff_end) {
    if (riff_end - at < 8) return "a chunk header is cut off at byte " + std::to_string(at);
    uint64_t size = get_u32(bytes, at + 4);
    if (size > riff_end - at - 8)
      return "the " + chunk_name(bytes, at) + " chunk at byte " + std::to_string(at) + " counts " +
             std::to_string(size) + " bytes, only " + std::to_string(riff_end - at - 8) +
             " follow it";
    std::span<const uint8_t> body = bytes.subspan(at + 8, size_t(size));
    if (has_tag(bytes, at, "fmt ") && !chunks.fmt) chunks.fmt = body;
    if (has_tag(bytes, at, "data") && !chunks.data) chunks.data = body;
    // Chunks start on even bytes; a last pad byte may be missing.
    at += 8 + size_t(size) + (size & 1);
  }
  if (!chunks.fmt) return "no 'fmt ' chunk";
  if (!chunks.data) return "no 'data' chunk";
  return "";
}

// The format tag, with WAVE_FORMAT_EXTENSIBLE's sub-format in its place.
std::string format_tag(std::span<const uint8_t> fmt, uint16_t& tag) {
  tag = get_u16(fmt, 0);
  if (tag != kFormatExtensible) return "";
  if (fmt.size() < kExtensibleFmtBytes || get_u16(fmt, 16) < kExtensibleFmtBytes - 18)
    return "an extensible 'fmt ' chunk of " + std::to_string(fmt.size()) +
           " bytes, without its sub-format";
  tag = get_u16(fmt, 24);
  if (std::memcmp(fmt.data() + 26, kGuidTail, sizeof kGuidTail) != 0)
    return "an extensible format with an unknown sub-format: the music must be 16-bit PCM or "
           "32-bit float";
  return "";
}

std::string hex16(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04x", unsigned(value));
  return text;
}

// Checks the "fmt " chunk against what the music may be.
std::string check_format(std::span<const uint8_t> fmt, uint16_t& tag, WavMusic& out) {
  if (fmt.size() < kFmtBytes)
    return "a 'fmt ' chunk of " + std::to_string(fmt.size()) + " bytes, shorter than 16";
  if (std::string why = format_tag(fmt, tag); !why.empty()) return why;
  uint16_t channels = get_u16(fmt, 2);
  uint32_t rate = get_u32(fmt, 4);
  uint16_t block = get_u16(fmt, 12);
  uint16_t bits = get_u16(fmt, 14);
  const std::string kinds = ": the music must be 16-bit PCM or 32-bit float";
  if (tag != kFormatPcm && tag != kFormatFloat)
    return "format " + hex16(tag) + " (neither PCM nor float)" + kinds;
  if (tag == kFormatPcm && bits != 16) return std::to_string(bits) + "-bit PCM" + kinds;
  if (tag == kFormatFloat && bits != 32) return std::to_string(bits) + "-bit float" + kinds;
  if (channels != 1 && channels != 2)
    return std::to_string(channels) + " channels: the music must be mono or stereo";
  if (std::find(std::begin(kMusicRates), std::end(kMusicRates), rate) == std::end(kMusicRates))
    return std::to_string(rate) + " Hz: the music must be 44100 or 48000 Hz";
  if (block != channels * bits / 8)
    return "frames of " + std::to_string(block) + " bytes for " + std::to_string(channels) +
           " channels of " + std::to_string(bits) + " bits: the 'fmt ' chunk contradicts itself";
  out.rate = rate;
  out.channels = channels;
  return "";
}

// The data chunk's samples as floats: whole frames only.
std::string take_samples(std::span<const uint8_t> data, uint16_t tag, WavMusic& out) {
  size_t sample_bytes = tag == kFormatPcm ? 2 : 4;
  size_t frame_bytes = sample_bytes * out.channels;
  if (data.empty()) return "the 'data' chunk holds no samples";
  if (data.size() % frame_bytes != 0)
    return "the 'data' chunk's " + std::to_string(data.size()) +
           " bytes are not whole frames of " + std::to_string(frame_bytes) + " bytes";
  out.samples.resize(data.size() / sample_bytes);
  for (size_t i = 0; i < out.samples.size(); ++i) {
    out.samples[i] = tag == kFormatPcm
                         ? float(int16_t(get_u16(data, i * 2))) / 32768.0f
                         : bits_float(get_u32(data, i * 4));
  }
  return "";
}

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

std::vector<float> WavMusic::stereo() const {
  if (channels == 2) return samples;
  std::vector<float> out(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) out[2 * i] = out[2 * i + 1] = samples[i];
  return out;
}

std::string parse_music_wav(std::span<const uint8_t> bytes, WavMusic& out) {
  out = WavMusic{};
  WavChunks chunks;
  uint16_t tag = 0;
  std::string why = find_chunks(bytes, chunks);
  if (why.empty()) why = check_format(*chunks.fmt, tag, out);
  if (why.empty()) why = take_samples(*chunks.data, tag, out);
  if (!why.empty()) out = WavMusic{};
  return why;
}

WavMusic read_music_wav(const std::string& path) {
  // A device or FIFO would be read for ever: only a regular file is opened.
  std::error_code error;
  std::filesystem::file_type type = std::filesystem::status(path, error).type();
  if (type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::regular)
    fatal("cannot read " + path + ": not a regular file");
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) fatal("cannot read " + path + ": " + std::strerror(errno));
  // A RIFF file counts its bytes in 32 bits: reading stops past the most
  // that it can hold, since the chunk walk never looks beyond its count.
  constexpr size_t kMostBytes = size_t(0xFFFFFFFFull + 8);
  std::vector<uint8_t> bytes;
  uint8_t block[65536];
  size_t got = 0;
  while (bytes.size() <= kMostBytes && (got = std::fread(block, 1, sizeof block, f)) > 0)
    bytes.insert(bytes.end(), block, block + got);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) fatal("cannot read " + path + ": " + std::strerror(errno));
  WavMusic music;
  std::string why = parse_music_wav(bytes, music);
  if (!why.empty()) fatal(path + ": " + why);
  return music;
}

}  // namespace qz
