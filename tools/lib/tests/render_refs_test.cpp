// The embedded show rendered off-screen at several moments, compared with
// stored reference images. llvmpipe renders deterministically; the tolerance
// only absorbs differences between CPUs. A changed shader or project changes
// the pictures on purpose: regenerate the references with
//   QZ_UPDATE_RENDER_REFS=1 ctest -R render_refs
// and look at them before committing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>

#include "app/tests/gl_driver_leaks.h"
#include "content/embedded_project.h"
#include "tools/lib/offscreen_show.h"
#include "tools/lib/png_file.h"

namespace qz {
namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 90;
// Per channel over the whole image, in 8-bit steps.
constexpr double kMaxMeanDifference = 2.0;
constexpr int kMaxPixelDifference = 16;

struct Moment {
  const char* file;
  float seconds;
};
const Moment kMoments[] = {
    {"t00_5.png", 0.5f},   {"t05_0.png", 5.0f},   {"t12_0.png", 12.0f},
    {"t20_0.png", 20.0f},  {"t27_5.png", 27.5f},  {"t31_0.png", 31.0f},
};

RgbImage render_at(float seconds) {
  std::span<const uint8_t> blob = embedded_project_blob();
  OffscreenShow show(std::vector<uint8_t>(blob.begin(), blob.end()), kWidth, kHeight);
  show.draw(seconds);
  return show.image();
}

// A picture of the scene, whatever the references say: not black, not the
// flat backdrop, not a few flat colours.
void expect_a_scene(const RgbImage& image) {
  std::set<uint32_t> colours;
  double sum = 0.0, sum_squares = 0.0;
  for (size_t i = 0; i + 2 < image.pixels.size(); i += 3) {
    uint8_t r = image.pixels[i], g = image.pixels[i + 1], b = image.pixels[i + 2];
    colours.insert(uint32_t(r) << 16 | uint32_t(g) << 8 | b);
    double grey = (r + g + b) / 3.0;
    sum += grey;
    sum_squares += grey * grey;
  }
  double n = double(image.pixels.size() / 3);
  double deviation = std::sqrt(std::max(0.0, sum_squares / n - (sum / n) * (sum / n)));
  EXPECT_GE(colours.size(), 200u) << "too few colours for a scene";
  EXPECT_GT(deviation, 4.0) << "a flat picture: black or the backdrop alone";
}

TEST(RenderRefsTest, MomentsOfTheShowMatchTheirReferences) {
  const bool update = std::getenv("QZ_UPDATE_RENDER_REFS") != nullptr;
  for (const Moment& moment : kMoments) {
    SCOPED_TRACE(moment.file);
    RgbImage got = render_at(moment.seconds);
    ASSERT_EQ(got.width, kWidth);
    ASSERT_EQ(got.height, kHeight);
    expect_a_scene(got);
    std::string path = std::string(QZ_RENDER_REFS_DIR) + "/" + moment.file;
    if (update) {
      write_png(path, got);
      continue;
    }
    RgbImage want = read_png(path);
    ASSERT_EQ(want.width, kWidth);
    ASSERT_EQ(want.height, kHeight);
    double total = 0.0;
    int worst = 0;
    for (size_t i = 0; i < got.pixels.size(); ++i) {
      int d = std::abs(int(got.pixels[i]) - int(want.pixels[i]));
      total += d;
      worst = std::max(worst, d);
    }
    double mean = total / double(got.pixels.size());
    EXPECT_LE(mean, kMaxMeanDifference);
    EXPECT_LE(worst, kMaxPixelDifference);
  }
}

TEST(RenderRefsTest, MomentsDifferFromEachOther) {
  // The show time must reach the picture: two moments of different scenes
  // rendered alike would mean the time was never set.
  RgbImage early = render_at(5.0f);
  RgbImage late = render_at(12.0f);
  double total = 0.0;
  for (size_t i = 0; i < early.pixels.size(); ++i)
    total += std::abs(int(early.pixels[i]) - int(late.pixels[i]));
  EXPECT_GT(total / double(early.pixels.size()), 10.0);
}

}  // namespace
}  // namespace qz
