// The WAV reader of a maker's music: the formats it takes and their samples,
// one clear reason for each file it refuses, and no read outside the bytes
// for any cut or damaged file. Also the float WAV the tools write, read back.
#include "tools/lib/wav_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/convert.h"

namespace {

using qz::WavMusic;
using Bytes = std::vector<uint8_t>;

// Low byte first, the order get_u16 reads back. Bits above the sixteenth are dropped by the casts,
// so 0xFFFE goes out as FE FF.
void put16(Bytes& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void put32(Bytes& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
// Copies exactly four bytes and no terminating NUL, so `t` needs four characters: "fmt " keeps its
// trailing blank.
void tag(Bytes& out, const char* t) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(t[i]));
}
// The length field counts the body alone, never the pad byte. A body of "abc" takes 4 + 4 + 3 + 1
// = 12 bytes and stores 3, and the next chunk starts on an even byte again.
void chunk(Bytes& out, const char* t, const Bytes& body) {
  tag(out, t);
  put32(out, uint32_t(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() % 2 != 0) out.push_back(0);
}

// What a WAV file under test is made of; every field may be bent.
struct WavSpec {
  uint16_t format = 1;
  uint16_t channels = 2;
  uint32_t rate = 44100;
  uint16_t bits = 16;
  // Wider than the 16-bit field it fills, so that -1 can mean "derive it" while 0 stays usable as
  // a bent value.
  int block = -1;                          // -1: channels x bits / 8
  bool extensible = false;                 // format sits in WAVE_FORMAT_EXTENSIBLE
  Bytes data = {0x00, 0x40, 0x00, 0x80};   // one stereo frame: 0.5, -1.0
};

// Gives 16 bytes, or 40 when extensible. The reader picks its fields by offset: channels at 2,
// rate at 4, frame size at 12, bits at 14, and in the extensible form the extension length at 16
// and the sub-format at 24.
Bytes fmt_body(const WavSpec& spec) {
  Bytes fmt;
  put16(fmt, spec.extensible ? 0xFFFE : spec.format);
  put16(fmt, spec.channels);
  put32(fmt, spec.rate);
  uint16_t block = spec.block >= 0 ? uint16_t(spec.block) : uint16_t(spec.channels * spec.bits / 8);
  // Bytes per second. check_format does not look at this field, so a wrong value here would not
  // show in these tests.
  put32(fmt, spec.rate * block);
  put16(fmt, block);
  put16(fmt, spec.bits);
  if (spec.extensible) {
    // 2 + 4 + 2 + 14 bytes follow this field. format_tag refuses a smaller count even when the
    // chunk itself is long enough.
    put16(fmt, 22);                        // extension bytes
    put16(fmt, spec.bits);                 // valid bits
    put32(fmt, spec.channels == 2 ? 3 : 4);  // speaker mask
    put16(fmt, spec.format);
    // Has to equal the reader's kGuidTail byte for byte; together with the two-byte tag before it,
    // it forms the 16-byte sub-format GUID.
    const uint8_t tail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    fmt.insert(fmt.end(), tail, tail + 14);
  }
  return fmt;
}

// The RIFF count covers "WAVE" and the chunks but not its own 8-byte header, hence + 4. Chunks of
// 36 bytes give a count of 40 in a file of 48.
Bytes riff(const Bytes& chunks) {
  Bytes out;
  tag(out, "RIFF");
  put32(out, uint32_t(chunks.size() + 4));
  tag(out, "WAVE");
  out.insert(out.end(), chunks.begin(), chunks.end());
  return out;
}

// With a plain 16-byte format the "fmt " header lies at byte 12, the "data" header at 36 and the
// samples at 44. The refusal cases below patch bytes by these offsets and expect them in the
// messages.
Bytes wav(const WavSpec& spec) {
  Bytes chunks;
  chunk(chunks, "fmt ", fmt_body(spec));
  chunk(chunks, "data", spec.data);
  return riff(chunks);
}

Bytes floats(std::initializer_list<float> values) {
  Bytes out;
  for (float v : values) put32(out, qz::float_bits(v));
  return out;
}

std::string parse(const Bytes& bytes, WavMusic& music) { return qz::parse_music_wav(bytes, music); }

TEST(MusicWav, TakesEachFormatWithItsSamples) {
  struct Case {
    const char* name;
    WavSpec spec;
    uint32_t rate;
    uint16_t channels;
    std::vector<float> samples;
  };
  // 0x7FFF is 32767 and 0x8001 is -32767 as signed 16-bit values; both are divided by 32768, so
  // positive full scale stays just below 1.
  WavSpec mono_pcm{.channels = 1, .rate = 48000, .data = {0xFF, 0x7F, 0x01, 0x80, 0, 0}};
  WavSpec stereo_float{.format = 3, .bits = 32, .data = floats({0.25f, -0.75f, 1.5f, 0.0f})};
  WavSpec mono_float{.format = 3, .channels = 1, .rate = 48000, .bits = 32,
                     .data = floats({-0.125f})};
  WavSpec ext_pcm{.extensible = true};
  WavSpec ext_float = stereo_float;
  ext_float.extensible = true;
  const Case cases[] = {
      {"stereo 16-bit PCM at 44100", WavSpec{}, 44100, 2, {0.5f, -1.0f}},
      {"mono 16-bit PCM at 48000", mono_pcm, 48000, 1, {32767 / 32768.0f, -32767 / 32768.0f, 0.0f}},
      {"stereo float, kept as stored (1.5 too)", stereo_float, 44100, 2, {0.25f, -0.75f, 1.5f, 0.0f}},
      {"mono float", mono_float, 48000, 1, {-0.125f}},
      {"extensible PCM", ext_pcm, 44100, 2, {0.5f, -1.0f}},
      {"extensible float", ext_float, 44100, 2, {0.25f, -0.75f, 1.5f, 0.0f}},
  };
  for (const Case& c : cases) {
    WavMusic music;
    EXPECT_EQ(parse(wav(c.spec), music), "") << c.name;
    EXPECT_EQ(music.rate, c.rate) << c.name;
    EXPECT_EQ(music.channels, c.channels) << c.name;
    // Exact comparison holds for PCM too: a 16-bit integer divided by a power of two has an exact
    // float value.
    EXPECT_EQ(music.samples, c.samples) << c.name;
  }
}

TEST(MusicWav, WalksPastOtherChunksInAnyOrder) {
  // An odd-sized chunk with its pad byte, the data before the format, a
  // second data chunk (ignored) and a last chunk without its pad byte.
  Bytes chunks;
  // Starts at byte 12 and ends at 12 + 8 + 3 = 23. A walk that forgot the pad byte would look for
  // the next header at 23 instead of 24.
  chunk(chunks, "LIST", {'a', 'b', 'c'});
  chunk(chunks, "data", {0x00, 0x40, 0x00, 0xC0});
  chunk(chunks, "fmt ", fmt_body(WavSpec{}));
  // Were the last data chunk to win, these bytes would replace the expected samples.
  chunk(chunks, "data", {0x11, 0x11, 0x11, 0x11});
  // Built by hand because chunk() would add the pad byte. The walk then steps one past the RIFF
  // end, which must end the loop and not count as an error.
  tag(chunks, "junk");
  put32(chunks, 1);
  chunks.push_back(7);
  WavMusic music;
  ASSERT_EQ(parse(riff(chunks), music), "");
  EXPECT_EQ(music.samples, (std::vector<float>{0.5f, -0.5f}));
}

TEST(MusicWav, RefusesWithWhatItFound) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::string why;
  };
  auto bent = [](auto change) {
    WavSpec spec;
    change(spec);
    return wav(spec);
  };
  Bytes good = wav(WavSpec{});
  Bytes long_riff = good;
  long_riff[4] += 1;
  Bytes long_data = good;
  long_data[good.size() - 8] = 6;          // the data chunk's length
  Bytes cut_header = good;
  cut_header.resize(good.size() - 4 - 8 + 3);  // 3 bytes of the data chunk's header
  cut_header[4] = uint8_t(cut_header.size() - 8);
  Bytes no_data;
  chunk(no_data, "fmt ", fmt_body(WavSpec{}));
  Bytes no_fmt;
  chunk(no_fmt, "data", {0, 0, 0, 0});
  Bytes short_fmt;
  chunk(short_fmt, "fmt ", Bytes(14, 0));
  chunk(short_fmt, "data", {0, 0, 0, 0});
  Bytes short_ext;
  {
    Bytes fmt = fmt_body(WavSpec{.extensible = true});
    fmt.resize(24);
    chunk(short_ext, "fmt ", fmt);
    chunk(short_ext, "data", {0, 0, 0, 0});
  }
  Bytes odd_guid = wav(WavSpec{.extensible = true});
  odd_guid[12 + 8 + 30] ^= 1;
  const std::string kinds = ": the music must be 16-bit PCM or 32-bit float";
  const Case cases[] = {
      {"22050 Hz", bent([](WavSpec& s) { s.rate = 22050; }),
       "22050 Hz: the music must be 44100 or 48000 Hz"},
      {"96000 Hz float", bent([](WavSpec& s) { s.format = 3; s.bits = 32; s.rate = 96000; }),
       "96000 Hz: the music must be 44100 or 48000 Hz"},
      {"24-bit PCM", bent([](WavSpec& s) { s.bits = 24; s.data = Bytes(6, 0); }),
       "24-bit PCM: the music must be 16-bit PCM or 32-bit float"},
      {"8-bit PCM", bent([](WavSpec& s) { s.bits = 8; s.data = Bytes(2, 0); }),
       "8-bit PCM: the music must be 16-bit PCM or 32-bit float"},
      {"64-bit float", bent([](WavSpec& s) { s.format = 3; s.bits = 64; s.data = Bytes(16, 0); }),
       "64-bit float: the music must be 16-bit PCM or 32-bit float"},
      {"MP3 inside a WAV", bent([](WavSpec& s) { s.format = 0x55; }),
       "format 0x0055 (neither PCM nor float): the music must be 16-bit PCM or 32-bit float"},
      {"six channels", bent([](WavSpec& s) { s.channels = 6; s.data = Bytes(12, 0); }),
       "6 channels: the music must be mono or stereo"},
      {"no channel", bent([](WavSpec& s) { s.channels = 0; }),
       "0 channels: the music must be mono or stereo"},
      {"frame size that disagrees", bent([](WavSpec& s) { s.block = 2; }),
       "frames of 2 bytes for 2 channels of 16 bits: the 'fmt ' chunk contradicts itself"},
      {"half a frame", bent([](WavSpec& s) { s.data = {0, 0, 0, 0, 1, 1}; }),
       "the 'data' chunk's 6 bytes are not whole frames of 4 bytes"},
      {"no samples", bent([](WavSpec& s) { s.data = {}; }), "the 'data' chunk holds no samples"},
      {"empty file", Bytes{}, "not a WAV file (no RIFF WAVE header)"},
      {"a PNG", Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13}, "not a WAV file (no RIFF WAVE header)"},
      {"RIFF longer than the file", long_riff,
       "the file is cut off: its RIFF header counts 49 bytes, the file holds 48"},
      {"data chunk longer than the file", long_data,
       "the 'data' chunk at byte 36 counts 6 bytes, only 4 follow it"},
      {"chunk header cut off", cut_header, "a chunk header is cut off at byte 36"},
      {"no data chunk", riff(no_data), "no 'data' chunk"},
      {"no fmt chunk", riff(no_fmt), "no 'fmt ' chunk"},
      {"short fmt chunk", riff(short_fmt), "a 'fmt ' chunk of 14 bytes, shorter than 16"},
      {"extensible without its sub-format", riff(short_ext),
       "an extensible 'fmt ' chunk of 24 bytes, without its sub-format"},
      {"extensible with another GUID", odd_guid,
       "an extensible format with an unknown sub-format" + kinds},
      // A device would play such samples as noise at full scale, or fail.
      {"a NaN sample", bent([](WavSpec& s) {
         s.format = 3, s.bits = 32, s.data = floats({0.5f, 0.5f, 0.25f, std::nanf("")});
       }),
       "the sample at frame 1 is not a number (NaN or infinity)"},
      {"an infinite sample", bent([](WavSpec& s) {
         s.format = 3, s.bits = 32, s.channels = 1, s.data = floats({-INFINITY});
       }),
       "the sample at frame 0 is not a number (NaN or infinity)"},
  };
  for (const Case& c : cases) {
    WavMusic music;
    EXPECT_EQ(parse(c.bytes, music), c.why) << c.name;
    EXPECT_TRUE(music.samples.empty()) << c.name;
  }
}

// Cut files and flipped bytes: each ends in a reason or in music, and
// AddressSanitizer sees every read stay inside the bytes.
TEST(MusicWav, NoCutOrDamagedFileIsReadOutsideItsBytes) {
  const Bytes files[] = {wav(WavSpec{}), wav(WavSpec{.extensible = true}),
                         wav(WavSpec{.format = 3, .bits = 32, .data = floats({1, 2, 3, 4})})};
  // A fixed seed repeats the same damage on each run, so a failure can be reproduced.
  std::mt19937 random(18);
  for (const Bytes& file : files) {
    for (size_t size = 0; size < file.size(); ++size) {
      // A vector of the cut's own length, not a view into the whole file, so that a read past the
      // cut leaves the allocation and AddressSanitizer can notice it.
      Bytes cut(file.begin(), file.begin() + std::ptrdiff_t(size));
      WavMusic music;
      EXPECT_NE(parse(cut, music), "") << "cut to " << size << " bytes";
    }
    // One to four bytes are overwritten per round. A hit on a sample, or a byte replaced by its
    // own value, leaves a valid file, so success is allowed here, unlike for the cuts.
    for (int round = 0; round < 4000; ++round) {
      Bytes damaged = file;
      for (int flips = 1 + round % 4; flips > 0; --flips)
        damaged[random() % damaged.size()] = uint8_t(random());
      WavMusic music;
      if (parse(damaged, music).empty()) {
        EXPECT_EQ(music.samples.size() % music.channels, 0u);
        // A sample takes at least 2 bytes in the file, so more samples than this would mean that a
        // length was believed beyond the data.
        EXPECT_LE(music.samples.size() * 2, damaged.size());
      }
    }
  }
}

TEST(MusicWav, MonoPlaysOnBothChannels) {
  WavMusic mono{44100, 1, {0.5f, -0.25f}};
  EXPECT_EQ(mono.stereo(), (std::vector<float>{0.5f, 0.5f, -0.25f, -0.25f}));
  WavMusic stereo{48000, 2, {0.5f, -0.25f}};
  EXPECT_EQ(stereo.stereo(), stereo.samples);
}

class MusicWavFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named by the test alone: where a death test runs the program again
    // for its statement (Windows), the child finds the same folder.
    dir = std::filesystem::temp_directory_path() /
          (std::string("qz-wav-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  // A death test's child exits inside its statement and does not get here, so the folder is still
  // there for the parent's next check.
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string put(const char* name, const Bytes& bytes) {
    std::string path = (dir / name).string();
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }
  std::filesystem::path dir;
};

// The writer's file has an 18-byte "fmt " chunk and a "fact" chunk, so this also covers a longer
// format chunk and a skipped one. The samples at 3 and -3 show that neither side clips.
TEST_F(MusicWavFile, TheToolsOwnSoundTrackReadsBack) {
  std::string path = (dir / "track.wav").string();
  std::vector<float> samples = {0.0f, 1.0f, -0.5f, 0.25f, 3.0f, -3.0f};
  qz::write_float_wav(path, samples, 2, 48000);
  WavMusic music = qz::read_music_wav(path);
  EXPECT_EQ(music.rate, 48000u);
  EXPECT_EQ(music.channels, 2u);
  EXPECT_EQ(music.samples, samples);
}

// A valid second of music followed by 12 GB was read up to 4 GiB (8.4 GB of
// memory), and a valid 6.9-hour file whole (7.1 GB). The reader now stops at
// the RIFF's end, and weighs the samples against the hour of sound that a
// command may make before it reads or allocates them. Both files are sparse.
TEST_F(MusicWavFile, ReadsNoFurtherThanTheRiffAndNoLongerThanTheLimit) {
  WavSpec second{.channels = 1, .data = Bytes(44100 * 2, 0)};
  second.data[2] = 0x00, second.data[3] = 0x40;  // frame 1: 0.5
  std::string trailed = put("trailed.wav", wav(second));
  std::filesystem::resize_file(trailed, 12ull << 30);
  WavMusic music = qz::read_music_wav(trailed);
  ASSERT_EQ(music.samples.size(), 44100u);
  EXPECT_EQ(music.samples[1], 0.5f);

  // One frame past an hour at 48000 Hz, stereo float: the header alone.
  const uint32_t data_bytes = (3600u * 48000u + 1u) * 8u;
  Bytes header;
  tag(header, "RIFF");
  put32(header, 4 + 8 + 16 + 8 + data_bytes);
  tag(header, "WAVE");
  chunk(header, "fmt ", fmt_body(WavSpec{.format = 3, .rate = 48000, .bits = 32}));
  tag(header, "data");
  put32(header, data_bytes);
  std::string hour = put("hour.wav", header);
  std::filesystem::resize_file(hour, header.size() + data_bytes);
  EXPECT_EXIT(qz::read_music_wav(hour), ::testing::ExitedWithCode(1),
              ::testing::Eq(hour + ": the 'data' chunk holds 3601 s of sound, more than the limit of "
                                   "3600 s\n"));
}

TEST_F(MusicWavFile, AFileItCannotUseIsOneLineNamingIt) {
  std::string path = put("music.wav", wav(WavSpec{.rate = 22050}));
  // Matched whole, not as a pattern: a Windows path is full of backslashes.
  EXPECT_EXIT(qz::read_music_wav(path), ::testing::ExitedWithCode(1),
              ::testing::Eq(path + ": 22050 Hz: the music must be 44100 or 48000 Hz\n"));
  // A path that is not found passes the regular-file check on purpose and fails in fopen, which
  // supplies the system's reason.
  std::string missing = (dir / "missing.wav").string();
  EXPECT_EXIT(qz::read_music_wav(missing), ::testing::ExitedWithCode(1),
              ::testing::Eq("cannot read " + missing + ": No such file or directory\n"));
  // A folder (or a device, or a FIFO) is not opened.
  EXPECT_EXIT(qz::read_music_wav(dir.string()), ::testing::ExitedWithCode(1),
              ::testing::Eq("cannot read " + dir.string() + ": not a regular file\n"));
}

}  // namespace
