// The tools' off-screen context and PNG files: a real 4.3 core context with
// no display, whose screen reads back top row first, and PNGs that keep
// every pixel.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/tests/gl_driver_leaks.h"
#include "funcs/gl_types.h"
#include "tools/lib/offscreen.h"
#include "tools/lib/png_file.h"
#include "tools/lib/wav_file.h"

namespace qz {
namespace {

using GlClearColor = void (*)(float, float, float, float);
using GlClear = void (*)(uint32_t);
using GlEnable = void (*)(uint32_t);
using GlScissor = void (*)(int32_t, int32_t, int32_t, int32_t);
using GlGetIntegerv = void (*)(uint32_t, int32_t*);

// `Fn` cannot be deduced, so callers name it; it must match the GL function's real signature,
// which the cast does not check.
template <class Fn>
Fn look_up(OffscreenContext& context, const char* name) {
  return reinterpret_cast<Fn>(context.gl_resolver()(name));
}

// The process id keeps test processes that run at the same time off each other's files.
std::string temp_path(const char* name) {
  return (std::filesystem::temp_directory_path() /
          (std::string("qz_offscreen_") + std::to_string(getpid()) + "_" + name))
      .string();
}

TEST(OffscreenTest, ScreenReadsBackTopRowFirstInTheAskedSize) {
  auto context = OffscreenContext::create(5, 4);
  auto clear_color = look_up<GlClearColor>(*context, "glClearColor");
  auto clear = look_up<GlClear>(*context, "glClear");
  auto enable = look_up<GlEnable>(*context, "glEnable");
  auto scissor = look_up<GlScissor>(*context, "glScissor");
  auto get_integer = look_up<GlGetIntegerv>(*context, "glGetIntegerv");
  int32_t major = 0, minor = 0, profile = 0;
  get_integer(0x821B, &major);
  get_integer(0x821C, &minor);
  get_integer(0x9126, &profile);
  // Version 4.3 gives 43 and 4.6 gives 46, so newer contexts pass while 3.3, at 33, fails.
  EXPECT_GE(major * 10 + minor, 43);
  EXPECT_EQ(profile & 1, 1);

  // Blue everywhere, then red in GL's bottom row (y = 0).
  clear_color(0.0f, 0.0f, 1.0f, 1.0f);
  // The scissor test is not yet enabled, so this clear reaches the whole screen. The second clear
  // is confined to one row of 5 pixels; in the other order the blue would cover the red.
  clear(kGlColorBufferBit);
  enable(kGlScissorTest);
  scissor(0, 0, 5, 1);
  clear_color(1.0f, 0.0f, 0.0f, 1.0f);
  clear(kGlColorBufferBit);

  std::vector<uint8_t> rgb = context->read_rgb();
  // An assertion rather than an expectation, because the lookups below would read past a shorter
  // vector.
  ASSERT_EQ(rgb.size(), 5u * 4u * 3u);
  // Counts rows from the top of the image. Pixel (4, 3) starts at (3 * 5 + 4) * 3 = 57, the last
  // triple of the 60 bytes.
  auto pixel = [&](int x, int y) {
    size_t at = (size_t(y) * 5 + size_t(x)) * 3;
    return std::vector<int>{rgb[at], rgb[at + 1], rgb[at + 2]};
  };
  EXPECT_EQ(pixel(0, 0), (std::vector<int>{0, 0, 255}));   // top row of the image
  // The right end of the lowest blue row, just above the red one.
  EXPECT_EQ(pixel(4, 2), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(pixel(0, 3), (std::vector<int>{255, 0, 0}));   // GL's bottom row comes last
  EXPECT_EQ(pixel(4, 3), (std::vector<int>{255, 0, 0}));
}

TEST(OffscreenTest, PngKeepsEveryPixelAndItsSize) {
  RgbImage image{3, 2, {}};
  // The 18 bytes run from 1 to 239 in steps of 14, all different, so swapped channels or rows
  // would show. A row is 9 bytes, not a multiple of four, so stray row padding would show as well.
  for (int i = 0; i < 18; ++i) image.pixels.push_back(uint8_t(i * 14 + 1));
  std::string path = temp_path("round.png");
  write_png(path, image);
  RgbImage back = read_png(path);
  // Removed before the checks, so a failed expectation leaves no file behind.
  std::filesystem::remove(path);
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(back.height, 2);
  EXPECT_EQ(back.pixels, image.pixels);
}

TEST(OffscreenTest, FileFailuresStopWithTheFileName) {
  std::string path = temp_path("not_a.png");
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs("not a png", f);
  std::fclose(f);
  // EXPECT_EXIT runs the call in a child process, so the fatal stop does not end the test. The
  // pattern leaves the reason after the file name open, since it depends on the decoder.
  EXPECT_EXIT(read_png(path), ::testing::ExitedWithCode(1), "^cannot read .*not_a\\.png: ");
  std::filesystem::remove(path);
  // A 4 x 4 image needs 48 bytes and gets 5, so write_png stops at its size check.
  RgbImage short_image{4, 4, std::vector<uint8_t>(5)};
  EXPECT_EXIT(write_png(temp_path("short.png"), short_image), ::testing::ExitedWithCode(1),
              "^cannot write .*short\\.png: the image has the wrong number of pixels\n$");
  EXPECT_EXIT(OffscreenContext::create(0, 10), ::testing::ExitedWithCode(1),
              "^off-screen context: the size must be at least 1x1\n$");
}

TEST(OffscreenTest, WavHoldsFloatStereoWithItsFrameCount) {
  std::string path = temp_path("track.wav");
  // Six interleaved samples in two channels make 3 frames and 24 bytes of data. The 2.0 and -2.0
  // lie beyond full scale and would reveal clipping.
  write_float_wav(path, {0.0f, 1.0f, -0.5f, 0.25f, 2.0f, -2.0f}, 2, 44100);
  FILE* f = std::fopen(path.c_str(), "rb");
  // More room than the 82 bytes expected, so a file that is too long fails the size check instead
  // of being cut to fit.
  std::vector<uint8_t> b(128);
  b.resize(std::fread(b.data(), 1, b.size(), f));
  std::fclose(f);
  std::filesystem::remove(path);
  // The header is 12 bytes of RIFF, 26 of "fmt ", 12 of "fact" and the 8 that open "data": 58 in
  // all. The offsets below follow from this, and the assertion keeps them in range.
  ASSERT_EQ(b.size(), 58u + 24u);
  auto u16 = [&](size_t at) { return unsigned(b[at] | b[at + 1] << 8); };
  auto u32 = [&](size_t at) { return uint32_t(u16(at) | u16(at + 2) << 16); };
  auto tag = [&](size_t at) {
    return std::string(reinterpret_cast<const char*>(b.data()) + at, 4);
  };
  EXPECT_EQ(tag(0), "RIFF");
  // The RIFF size leaves out its own tag and size field, hence the 8 taken off: 74.
  EXPECT_EQ(u32(4), 58u - 8u + 24u);
  EXPECT_EQ(tag(8), "WAVE");
  EXPECT_EQ(tag(12), "fmt ");
  EXPECT_EQ(u32(16), 18u);
  EXPECT_EQ(u16(20), 3u);                  // IEEE float
  EXPECT_EQ(u16(22), 2u);
  EXPECT_EQ(u32(24), 44100u);
  // Bytes per second: two channels of four bytes make 8 a frame, so 352800.
  EXPECT_EQ(u32(28), 44100u * 8u);
  EXPECT_EQ(u16(32), 8u);
  EXPECT_EQ(u16(34), 32u);
  EXPECT_EQ(tag(38), "fact");
  EXPECT_EQ(u32(46), 3u);                  // frames
  EXPECT_EQ(tag(50), "data");
  EXPECT_EQ(u32(54), 24u);
  EXPECT_EQ(u32(58 + 4), 0x3F800000u);     // 1.0f, little-endian
  // The sixth sample starts 5 * 4 = 20 bytes into the data and is stored unclipped.
  EXPECT_EQ(u32(58 + 20), 0xC0000000u);    // -2.0f
}

}  // namespace
}  // namespace qz
