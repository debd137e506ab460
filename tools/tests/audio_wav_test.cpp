// quenzel-tool audio: the WAV file's header and its samples, which must be
// the mixer's output from the first sample on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/show_music.h"

namespace {

using namespace qz::audio;

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  int c;
  while ((c = std::fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
  std::fclose(f);
  return bytes;
}

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// The tool of this build, or the one that QZ_TOOL names (a wrapper that runs
// another build of it, such as the Windows one under Wine).
std::string tool_path() {
  const char* other = std::getenv("QZ_TOOL");
  return other != nullptr && *other != 0 ? other : QZ_TOOL_PATH;
}

// Runs the tool in `dir` with `args`; returns its exit status.
int run_tool(const std::string& dir, const std::string& args) {
  std::string command = "cd '" + dir + "' && '" + tool_path() + "' audio " + args + " 2>/dev/null";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Wav {
  uint16_t format = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  std::vector<float> samples;
};

// Walks the chunks as a reader would, so the test does not fix the header's length.
Wav parse_wav(const std::vector<uint8_t>& b) {
  Wav wav;
  EXPECT_GE(b.size(), 12u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(le32(b, 4), b.size() - 8);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 12), "WAVE");
  for (size_t at = 12; at + 8 <= b.size();) {
    std::string id(b.begin() + at, b.begin() + at + 4);
    uint32_t size = le32(b, at + 4);
    size_t body = at + 8;
    if (id == "fmt ") {
      wav.format = le16(b, body);
      wav.channels = le16(b, body + 2);
      wav.rate = le32(b, body + 4);
      wav.bits = le16(b, body + 14);
    } else if (id == "data") {
      EXPECT_EQ(body + size, b.size());
      wav.samples.resize(size / 4);
      if (!wav.samples.empty()) std::memcpy(wav.samples.data(), &b[body], wav.samples.size() * 4);
    }
    at = body + size + (size & 1);
  }
  return wav;
}

TEST(AudioCommand, WritesTheMixerOutputAsFloatStereoAt44100) {
  std::string dir = ::testing::TempDir();
  std::string path = dir + "quenzel_audio_" + std::to_string(getpid()) + ".wav";
  ASSERT_EQ(run_tool(dir, "--seconds 0.75 -o '" + path + "'"), 0);
  Wav wav = parse_wav(read_bytes(path));
  std::remove(path.c_str());
  EXPECT_EQ(wav.format, 3);
  EXPECT_EQ(wav.channels, 2);
  EXPECT_EQ(wav.rate, 44100u);
  EXPECT_EQ(wav.bits, 32);
  ASSERT_EQ(wav.samples.size(), 33075u * 2);   // floor(0.75 x 44100) frames

  ShowMusic music = render_show_music();
  std::vector<float> expected(wav.samples.size());
  music.mixer->fill_float(expected.data(), expected.size());
  EXPECT_EQ(std::memcmp(wav.samples.data(), expected.data(), expected.size() * 4), 0);
}

TEST(AudioCommand, DefaultsAndUsageErrors) {
  std::string dir = ::testing::TempDir() + "quenzel_audio_dir_" + std::to_string(getpid());
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
  ASSERT_EQ(run_tool(dir, "--seconds 0.01"), 0);
  Wav wav = parse_wav(read_bytes(dir + "/quenzel.wav"));
  EXPECT_EQ(wav.samples.size(), 441u * 2);
  ASSERT_EQ(run_tool(dir, "--seconds 0 -o empty.wav"), 0);
  EXPECT_TRUE(parse_wav(read_bytes(dir + "/empty.wav")).samples.empty());
  std::system(("rm -rf '" + dir + "'").c_str());

  // (One plain argument is the project; a second one is extra.)
  for (const char* bad :
       {"--seconds", "--seconds -1", "--seconds soon", "--seconds 1e9", "one.qzp extra"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(run_tool(::testing::TempDir(), bad), 2);
  }
}

// A project's own tune plays from its source or its blob alike; a project
// without one plays the show's.
TEST(AudioCommand, PlaysTheProjectsOwnTune) {
  std::string dir = ::testing::TempDir() + "quenzel_audio_tune_" + std::to_string(getpid());
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
  auto write_text = [&](const std::string& name, const char* text) {
    FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(text, f);
    std::fclose(f);
  };
  write_text("tuned.qzp", "enter\nleave\ndurations 1\ntune 1 69:4 0:1 72:4\ntune 2 45:9\n");
  write_text("plain.qzp", "enter\nleave\n");
  ASSERT_EQ(run_tool(dir, "tuned.qzp --seconds 0.5 -o tuned.wav"), 0);
  ASSERT_EQ(run_tool(dir, "plain.qzp --seconds 0.5 -o plain.wav"), 0);
  ASSERT_EQ(run_tool(dir, "--seconds 0.5 -o embedded.wav"), 0);
  std::vector<float> expected = show_music_samples(0, 44100, {{0x4504, 0x0001, 0x4804}, {0x2D09}});
  EXPECT_EQ(parse_wav(read_bytes(dir + "/tuned.wav")).samples, expected);
  EXPECT_EQ(parse_wav(read_bytes(dir + "/plain.wav")).samples, show_music_samples(0, 44100));
  EXPECT_EQ(parse_wav(read_bytes(dir + "/embedded.wav")).samples, show_music_samples(0, 44100));
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
