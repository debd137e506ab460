// WAV files. Written: the RIFF container around float samples, the 18-byte
// "fmt " chunk of a non-PCM format (empty extension), the "fact" chunk such
// formats carry, and one "data" chunk. Read: any RIFF chunk list, walked
// with every length checked against the bytes that are there. Every field
// little-endian.
#include "tools/lib/wav_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "common/budgets.h"
#include "common/convert.h"
#include "common/fatal.h"
#include "common/message_text.h"
#include "tools/lib/output_file.h"
#include "tools/source/input_file.h"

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

// Where the reader's bytes come from: the file in memory, or the file read
// a piece at a time, so that only what the chunk walk asks for is read.
struct WavInput {
  uint64_t size = 0;                                    // bytes in the file
  std::function<void(uint64_t at, size_t n, uint8_t* out)> read;  // of a range inside it
};

// A chunk that the reader uses: its body's place in the file.
struct ChunkPlace {
  uint64_t at = 0;
  uint64_t size = 0;
};

struct WavChunks {
  std::optional<ChunkPlace> fmt;
  std::optional<ChunkPlace> data;
};

std::string chunk_name(const uint8_t* tag) {
  std::string name;
  for (size_t i = 0; i < 4; ++i) {
    uint8_t c = tag[i];
    name += c >= 0x20 && c < 0x7F ? char(c) : '?';
  }
  return "'" + name + "'";
}

// Walks the RIFF chunk list up to the RIFF's own end, whatever follows it;
// the first "fmt " and "data" chunks count.
std::string find_chunks(const WavInput& in, WavChunks& chunks) {
  uint8_t header[12];
  if (in.size < 12) return "not a WAV file (no RIFF WAVE header)";
  in.read(0, 12, header);
  std::span<const uint8_t> riff(header, 12);
  if (!has_tag(riff, 0, "RIFF") || !has_tag(riff, 8, "WAVE")) return "not a WAV file (no RIFF WAVE header)";
  uint64_t riff_end = uint64_t(get_u32(riff, 4)) + 8;
  if (riff_end > in.size)
    return "the file is cut off: its RIFF header counts " + std::to_string(riff_end) +
           " bytes, the file holds " + std::to_string(in.size);
  uint64_t at = 12;
  while (at < riff_end) {
    if (riff_end - at < 8) return "a chunk header is cut off at byte " + std::to_string(at);
    uint8_t chunk[8];
    in.read(at, 8, chunk);
    std::span<const uint8_t> head(chunk, 8);
    uint64_t size = get_u32(head, 4);
    if (size > riff_end - at - 8)
      return "the " + chunk_name(chunk) + " chunk at byte " + std::to_string(at) + " counts " +
             std::to_string(size) + " bytes, only " + std::to_string(riff_end - at - 8) +
             " follow it";
    if (has_tag(head, 0, "fmt ") && !chunks.fmt) chunks.fmt = ChunkPlace{at + 8, size};
    if (has_tag(head, 0, "data") && !chunks.data) chunks.data = ChunkPlace{at + 8, size};
    // Chunks start on even bytes; a last pad byte may be missing.
    at += 8 + size + (size & 1);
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

// Checks the "fmt " chunk against what the music may be: `fmt` holds its
// first bytes (all of them when it is shorter than the extensible format's
// 40), `size` its length.
std::string check_format(std::span<const uint8_t> fmt, uint64_t size, uint16_t& tag, WavMusic& out) {
  if (size < kFmtBytes) return "a 'fmt ' chunk of " + std::to_string(size) + " bytes, shorter than 16";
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

// The data chunk's samples as floats: whole frames only, at most the
// longest sound a command may make (checked before anything is read or
// allocated), and every one a number that a device can play.
std::string take_samples(const WavInput& in, const ChunkPlace& data, uint16_t tag, WavMusic& out) {
  const size_t sample_bytes = tag == kFormatPcm ? 2 : 4;
  const size_t frame_bytes = sample_bytes * out.channels;
  if (data.size == 0) return "the 'data' chunk holds no samples";
  if (data.size % frame_bytes != 0)
    return "the 'data' chunk's " + std::to_string(data.size) +
           " bytes are not whole frames of " + std::to_string(frame_bytes) + " bytes";
  const uint64_t frames = data.size / frame_bytes;
  if (double(frames) > kMaxSoundSeconds * double(out.rate)) {
    uint64_t seconds = (frames + out.rate - 1) / out.rate;
    return "the 'data' chunk holds " + std::to_string(seconds) + " s of sound, more than the limit of " +
           std::to_string(uint64_t(kMaxSoundSeconds)) + " s";
  }
  out.samples.resize(size_t(data.size / sample_bytes));
  std::vector<uint8_t> piece(std::min<uint64_t>(data.size, 1 << 16));
  for (size_t done = 0; done < out.samples.size();) {
    size_t n = std::min(out.samples.size() - done, piece.size() / sample_bytes);
    in.read(data.at + done * sample_bytes, n * sample_bytes, piece.data());
    std::span<const uint8_t> bytes(piece.data(), n * sample_bytes);
    for (size_t i = 0; i < n; ++i) {
      float value = tag == kFormatPcm ? float(int16_t(get_u16(bytes, i * 2))) / 32768.0f
                                      : bits_float(get_u32(bytes, i * 4));
      if (!std::isfinite(value))
        return "the sample at frame " + std::to_string((done + i) / out.channels) +
               " is not a number (NaN or infinity)";
      out.samples[done + i] = value;
    }
    done += n;
  }
  return "";
}

// The music of a WAV file: its chunks, its format, then its samples.
std::string parse_wav(const WavInput& in, WavMusic& out) {
  out = WavMusic{};
  WavChunks chunks;
  uint16_t tag = 0;
  std::string why = find_chunks(in, chunks);
  if (why.empty()) {
    // The fields the format check reads are the first 40 bytes.
    std::vector<uint8_t> fmt(size_t(std::min<uint64_t>(chunks.fmt->size, kExtensibleFmtBytes)));
    if (!fmt.empty()) in.read(chunks.fmt->at, fmt.size(), fmt.data());
    why = check_format(fmt, chunks.fmt->size, tag, out);
  }
  if (why.empty()) why = take_samples(in, *chunks.data, tag, out);
  if (!why.empty()) out = WavMusic{};
  return why;
}

}  // namespace

void write_float_wav_stream(const std::string& path, uint64_t count, uint16_t channels,
                            uint32_t rate, const SampleSource& source) {
  // A RIFF size is 32 bits: longer tracks cannot be stored.
  uint64_t data_bytes = count * 4;
  constexpr uint64_t kHeaderBytes = 58;
  if (channels == 0) fatal("cannot write " + message_name(path) + ": a WAV file needs a channel");
  if (count > (0xFFFFFFFFull - kHeaderBytes) / 4)
    fatal("cannot write " + message_name(path) + ": too long for a WAV file");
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
  WavInput in{bytes.size(), [&](uint64_t at, size_t n, uint8_t* to) {
                std::memcpy(to, bytes.data() + at, n);
              }};
  return parse_wav(in, out);
}

namespace {

// 64-bit positions in a C stream, on both platforms.
bool seek_to(std::FILE* file, uint64_t at) {
#if defined(_WIN32)
  return _fseeki64(file, int64_t(at), SEEK_SET) == 0;
#else
  return fseeko(file, off_t(at), SEEK_SET) == 0;
#endif
}

std::optional<uint64_t> file_size_of(std::FILE* file) {
#if defined(_WIN32)
  if (_fseeki64(file, 0, SEEK_END) != 0) return std::nullopt;
  int64_t end = _ftelli64(file);
#else
  if (fseeko(file, 0, SEEK_END) != 0) return std::nullopt;
  int64_t end = ftello(file);
#endif
  if (end < 0) return std::nullopt;
  return uint64_t(end);
}

}  // namespace

WavMusic read_music_wav(const std::string& path) {
  const std::string shown = message_name(path);
  // A device or FIFO would be read for ever: only a regular file is opened,
  // and the file opened is held to that, not the name looked at.
  std::error_code error;
  std::filesystem::file_type type = std::filesystem::status(path, error).type();
  if (type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::regular)
    fatal("cannot read " + shown + ": not a regular file");
  errno = 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(source::open_regular_file(path),
                                                       std::fclose);
  if (!file)
    fatal("cannot read " + shown + ": " + (errno != 0 ? std::strerror(errno) : "not a regular file"));
  std::optional<uint64_t> size = file_size_of(file.get());
  if (!size) fatal("cannot read " + shown + ": " + std::strerror(errno));
  // Only the ranges the chunk walk asks for are read: the chunk headers, the
  // format and the samples, never what lies past the RIFF's end.
  WavInput in{*size, [&](uint64_t at, size_t n, uint8_t* to) {
                if (!seek_to(file.get(), at) || std::fread(to, 1, n, file.get()) != n)
                  fatal("cannot read " + shown + ": the file changed while it was read");
              }};
  WavMusic music;
  std::string why = parse_wav(in, music);
  if (!why.empty()) fatal(shown + ": " + why);
  return music;
}

}  // namespace qz
