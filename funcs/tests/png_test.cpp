// Image textures: PNG assets decoded into premultiplied RGBA and uploaded,
// checked against a recording GL table and against the decoder directly.
#include <gtest/gtest.h>

#include <cstdio>

#include "common/budgets.h"

#include "funcs/func_plugins.h"
#include "funcs/gl_table.h"
#include "funcs/png_budget.h"
#include "funcs/png_decode.h"
#include "funcs/tests/op_bytes.h"
#include "funcs/tests/png_writer.h"
#include "funcs/tests/recording_gl.h"

namespace qz::test {
namespace {

using Log = std::vector<std::string>;

// A w x h RGBA image whose pixel i has the colour (i, 2i, 255, alpha(i)).
Bytes straight_pixels(uint32_t w, uint32_t h, uint8_t (*alpha)(uint32_t)) {
  Bytes pixels(size_t(w) * h * 4);
  for (uint32_t i = 0; i < w * h; ++i) {
    pixels[i * 4 + 0] = uint8_t(i);
    pixels[i * 4 + 1] = uint8_t(2 * i);
    pixels[i * 4 + 2] = 255;
    pixels[i * 4 + 3] = alpha(i);
  }
  return pixels;
}

uint8_t varying_alpha(uint32_t i) { return uint8_t(i * 7); }

Bytes premultiplied(const Bytes& straight) {
  Bytes out = straight;
  for (size_t i = 0; i < out.size(); i += 4) {
    for (int c = 0; c < 3; ++c) out[i + c] = uint8_t((out[i + c] * out[i + 3] + 127) / 255);
  }
  return out;
}

// A PNG signature and IHDR claiming w x h, then an empty IDAT.
Bytes png_header(uint32_t w, uint32_t h) {
  ByteWriter w8;
  w8.raw({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
  png_chunk(w8, "IHDR", ByteWriter{}.u32(w).u32(h).u8(8).u8(6).u8(0).u8(0).u8(0).bytes);
  png_chunk(w8, "IDAT", {});
  return w8.bytes;
}

TEST(LoadFromMemoryPng, DecodesPremultipliedRowsTopFirstAndGrowsTheBuffer) {
  Bytes straight = straight_pixels(65, 70, varying_alpha);
  Bytes png = encode_png(65, 70, straight);
  DecodedImage image;
  image.pixels.assign(16384, 0);
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(loadFromMemoryPNG(image, png.data(), uint32_t(png.size())));
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "texture_loadFromMemoryPNG\n");
  EXPECT_EQ(image.width, 65u);
  EXPECT_EQ(image.height, 70u);
  ASSERT_EQ(image.size(), 65u * 70u * 4u);
  EXPECT_EQ(image.pixels, premultiplied(straight));
}

TEST(LoadFromMemoryPng, PremultiplyRoundsToNearest) {
  EXPECT_EQ(premultiply(255, 128), 128);
  EXPECT_EQ(premultiply(200, 0), 0);  // fully transparent: black
  EXPECT_EQ(premultiply(1, 127), 0);  // 127/255 rounds down
  EXPECT_EQ(premultiply(1, 128), 1);  // 128/255 rounds up
  EXPECT_EQ(premultiply(77, 255), 77);
}

Bytes truncated_png() {
  Bytes png = encode_png(8, 8, straight_pixels(8, 8, varying_alpha));
  png.resize(png.size() - 20);  // the image data is cut off
  return png;
}

// Nothing usable leaves 0 x 0; an absurd header is refused before any
// buffer is sized for it.
TEST(LoadFromMemoryPng, BadInputLeavesAnEmptyImage) {
  struct Case {
    const char* what;
    Bytes data;
    const char* output;
  } cases[] = {
      {"not a PNG", Bytes{0x00}, "texture_loadFromMemoryPNG\n"},
      {"truncated", truncated_png(), "texture_loadFromMemoryPNG\n"},
      {"absurd size", png_header(100000, 100000),
       "texture_loadFromMemoryPNG\nloadFromMemoryPNG: image of 100000x100000 refused\n"},
      {"too many bytes", png_header(16384, 16384),
       "texture_loadFromMemoryPNG\nloadFromMemoryPNG: image of 16384x16384 refused\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DecodedImage image;
    image.pixels.assign(16384, 0);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(loadFromMemoryPNG(image, c.data.data(), uint32_t(c.data.size())));
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.output);
    EXPECT_EQ(image.width, 0u);
    EXPECT_EQ(image.height, 0u);
    EXPECT_EQ(image.size(), 16384u);
  }
}

// A PNG whose header announces w x h; the bytes after it stay those of a
// 2 x 2 image, so the decoder fails (bad CRC), but the header is what the
// budget reads before decoding.
Bytes png_announcing(uint32_t w, uint32_t h) {
  Bytes png = encode_png(2, 2, straight_pixels(2, 2, [](uint32_t) { return uint8_t(255); }));
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = uint8_t(w >> (24 - 8 * i));
    png[20 + i] = uint8_t(h >> (24 - 8 * i));
  }
  return png;
}

// A chunk inserted after the header: length, type, no data, a zero CRC.
Bytes with_chunk(Bytes png, uint32_t length, const char* type) {
  Bytes chunk = ByteWriter{}.u32(length).bytes;
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), 4, 0);
  png.insert(png.begin() + 33, chunk.begin(), chunk.end());
  return png;
}

TEST(PngBudget, ChunksAreCheckedBeforeTheDecoderSeesThem) {
  Bytes small = encode_png(4, 4, straight_pixels(4, 4, varying_alpha));
  EXPECT_EQ(png_checked_pixel_bytes(small.data(), uint32_t(small.size())), 64u);
  Bytes at_limit = with_chunk(small, kMaxPngChunkBytes, "tEXt");
  EXPECT_EQ(png_checked_pixel_bytes(at_limit.data(), uint32_t(at_limit.size())), 64u);
  Bytes no_png = {'n', 'o', 'p', 'e'};
  EXPECT_EQ(png_checked_pixel_bytes(no_png.data(), uint32_t(no_png.size())), 0u);
  // Only the first chunk is the header: a later IHDR (a fuzz finding) is
  // ignored by the decoder and so by the budget.
  Bytes second_header = small;
  Bytes header(small.begin() + 8, small.begin() + 33);
  header[8] = 0x7F;  // width 0x7F000004
  second_header.insert(second_header.end() - 12, header.begin(), header.end());
  EXPECT_EQ(png_checked_pixel_bytes(second_header.data(), uint32_t(second_header.size())), 64u);
  // An ancillary chunk before the header (a fuzz finding): libpng passes over
  // it and decodes the image, so the budget reads the header after it.
  Bytes late_header(small.begin(), small.begin() + 8);
  Bytes comment = ByteWriter{}.u32(4).bytes;
  for (char c : std::string_view("tEXta\0bc\0\0\0\0", 12)) comment.push_back(uint8_t(c));
  late_header.insert(late_header.end(), comment.begin(), comment.end());
  late_header.insert(late_header.end(), small.begin() + 8, small.end());
  EXPECT_EQ(png_checked_pixel_bytes(late_header.data(), uint32_t(late_header.size())), 64u);
  Bytes refused_size = png_announcing(16385, 1);
  EXPECT_EQ(png_checked_pixel_bytes(refused_size.data(), uint32_t(refused_size.size())), 0u);
}

// A text chunk announcing 2.1 GB made the decoder allocate it.
TEST(PngBudgetDeathTest, OversizedOrTooManyChunksStop) {
  Bytes small = encode_png(4, 4, straight_pixels(4, 4, varying_alpha));
  Bytes huge_text = with_chunk(small, 0x7E000019, "tEXt");
  EXPECT_EXIT(png_checked_pixel_bytes(huge_text.data(), uint32_t(huge_text.size())),
              ::testing::ExitedWithCode(1),
              "^PNG chunk tEXt of 2113929241 bytes, more than the limit of 1048576\n$");
  Bytes odd_type = with_chunk(small, kMaxPngChunkBytes + 1, "\x01\x02" "ab");
  EXPECT_EXIT(png_checked_pixel_bytes(odd_type.data(), uint32_t(odd_type.size())),
              ::testing::ExitedWithCode(1),
              "^PNG chunk 0x01026162 of 1048577 bytes, more than the limit of 1048576\n$");
  Bytes many = small;
  for (uint32_t i = 0; i < kMaxPngChunks; ++i) many = with_chunk(many, 0, "tEXt");
  EXPECT_EXIT(png_checked_pixel_bytes(many.data(), uint32_t(many.size())),
              ::testing::ExitedWithCode(1), "^PNG with more than 1000 chunks besides image data\n$");
}

TEST(ImageSize, LimitsBothSidesAndTheByteCount) {
  EXPECT_TRUE(image_size_ok(64, 64));
  EXPECT_TRUE(image_size_ok(8192, 8192));  // 256 MiB exactly
  EXPECT_FALSE(image_size_ok(8192, 8193));
  EXPECT_FALSE(image_size_ok(16385, 1));
  EXPECT_FALSE(image_size_ok(1, 100000));
}

class TextureOpTest : public ::testing::Test {
 protected:
  void SetUp() override { install_recording_gl(); }

  void build(const Bytes& ops, const Bytes& png) {
    TestProject p;
    p.ops = cat({enter(), ops, leave()});
    p.assets = {{7, png}, {21, int_expr(16)}};
    vm_ = build_engine(p);
    ::testing::internal::CaptureStdout();
    vm_->run_init();
    std::fflush(stdout);
    output_ = ::testing::internal::GetCapturedStdout();
  }

  std::unique_ptr<OpVm> vm_;
  std::string output_;
};

std::string upload(GLint internal, int w, int h) {
  std::string call =
      gl_call("glTexImage2D", {kGlTexture2D, 0, internal, w, h, 0, kGlRgba, kGlUnsignedByte});
  return call.insert(call.size() - 1, ", ptr");
}

Log nearest_filters() {
  return {gl_call("glTexParameteri", {kGlTexture2D, kGlTextureMagFilter, kGlNearest}),
          gl_call("glTexParameteri", {kGlTexture2D, kGlTextureMinFilter, kGlNearest})};
}

TEST_F(TextureOpTest, SrgbFlagChoosesTheInternalFormat) {
  Bytes straight = straight_pixels(64, 64, varying_alpha);
  Bytes png = encode_png(64, 64, straight);
  for (auto [flag, internal] :
       {std::pair{uint8_t(1), GLint(kGlSrgb8Alpha8)}, {uint8_t(0), GLint(kGlRgba)}}) {
    install_recording_gl();
    build(texture(2, 7, flag), png);
    Log expected = {"glGenTextures(1) -> [1]", gl_call("glBindTexture", {kGlTexture2D, 1}),
                    upload(internal, 64, 64)};
    for (const std::string& line : nearest_filters()) expected.push_back(line);
    EXPECT_EQ(gl_log(), expected);
    EXPECT_EQ(last_tex_image(), premultiplied(straight));
    EXPECT_EQ(output_, "texture_loadFromMemoryPNG\n");
    EXPECT_EQ(vm_->context.resources->entry(2)->texture, 1u);

    clear_gl_log();
    vm_->tick();
    EXPECT_EQ(gl_log(), Log{gl_call("glBindTexture", {kGlTexture2D, 1})});
  }
}

TEST_F(TextureOpTest, UndecodableAssetGivesAnEmptyTextureThatTheEntryNames) {
  build(texture(2, 7, 1), Bytes{'n', 'o', 'p', 'e'});
  EXPECT_EQ(gl_log()[2], upload(kGlSrgb8Alpha8, 0, 0));
  EXPECT_EQ(vm_->context.resources->entry(2)->texture, 1u);
  EXPECT_EQ(output_, "texture_loadFromMemoryPNG\n");
}

// The later op on an index decides the entry's kind before anything runs.
TEST_F(TextureOpTest, LaterOpOnTheSameIndexOwnsTheEntry) {
  Bytes png = encode_png(2, 2, straight_pixels(2, 2, varying_alpha));
  build(cat({texture(4, 7, 1), framebuffer(4, 21, 21, {1, 0, 0, 0})}), png);
  const Resource* entry = vm_->context.resources->entry(4);
  EXPECT_EQ(entry->kind, ResourceKind::Framebuffer);
  EXPECT_EQ(entry->texture, 0u);  // the texture exists but no entry names it
  EXPECT_EQ(gl_log()[0], "glGenTextures(1) -> [1]");

  clear_gl_log();
  vm_->tick();
  // Only the framebuffer op binds; the texture op finds the wrong kind.
  EXPECT_EQ(gl_log(), (Log{gl_call("glBindFramebuffer", {kGlFramebuffer, 2}),
                           "glDrawBuffers(1, [36064])", gl_call("glViewport", {0, 0, 16, 16})}));
}

// Sixteen textures of an 8192 x 8192 image asked for 4.5 GB: the total is
// charged from each header before anything is decoded.
TEST_F(TextureOpTest, TexturesTogetherStayInsideTheGlBudget) {
  Bytes big = png_announcing(8192, 8192);  // 256 MiB of pixels: the whole budget
  EXPECT_EXIT(build(cat({texture(2, 7, 1), texture(3, 7, 1)}), big), ::testing::ExitedWithCode(1),
              "a texture needs 268435456 bytes of GL storage, 268435456 are in use, the limit "
              "is 268435456\n$");
}

}  // namespace
}  // namespace qz::test
