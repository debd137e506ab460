// The echo mixer: its impulse response, where the echo starts in the show's
// stream, and the fixed contents of 16-bit buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/output_mixer.h"
#include "audio/sample_ring.h"
#include "audio/show_music.h"

namespace {

using namespace qz::audio;

// A source ring that reads one 1.0 first, then zeros.
std::shared_ptr<SharedRing> impulse_source(uint64_t size) {
  auto source = make_shared_ring(size);
  source->ring.skip(2);   // read from where the first push lands
  source->ring.push(1.0f);
  return source;
}

TEST(OutputMixer, ImpulseComesBackThroughBothLines) {
  OutputMixer mixer(impulse_source(4096));
  std::vector<float> out(2000);
  mixer.fill_float(out.data(), out.size());
  struct Tap {
    size_t at;
    float value;
  };
  const float g = 0.45f;
  const Tap taps[] = {
      {0, 1.0f},
      {226, g},                              // first line
      {450, g},                              // second line
      {452, 0.0f + (0.0f + g * g)},          // first line twice
      {676, (0.0f + g * g) + g * g},         // one pass through each, both ways: 0.405
      {678, 0.0f + (0.0f + g * g) * g},      // first line three times: about 0.0911
      {900, (0.0f + 0.0f * g) + g * g},      // second line twice
  };
  std::vector<bool> is_tap(out.size(), false);
  for (const Tap& t : taps) {
    SCOPED_TRACE(t.at);
    EXPECT_FLOAT_EQ(out[t.at], t.value);
    is_tap[t.at] = true;
  }
  EXPECT_NEAR(out[676], 0.405f, 1e-6);
  EXPECT_NEAR(out[678], 0.091125f, 1e-6);
  // Every non-zero output lies on a sum of the two delays.
  for (size_t k = 1; k < 900; ++k) {
    bool reachable = false;
    for (size_t a = 0; a * 226 <= k; ++a) reachable |= (k - a * 226) % 450 == 0;
    EXPECT_EQ(out[k] > 0.0f, reachable) << k;
    EXPECT_GE(out[k], 0.0f) << k;
  }
}

// The first line echoes from sample 226 on, but what it brings back first are
// the stream's two zeros: the tune's echo is heard from sample 228.
TEST(OutputMixer, TheShowsStreamStartsWithTwoZerosAndEchoesFrom228) {
  ShowMusic music = render_show_music();
  auto x = music.tune_ring->ring.samples();
  std::vector<float> out(1000);
  music.mixer->fill_float(out.data(), out.size());
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.0f);
  for (size_t k = 0; k < 228; ++k) ASSERT_EQ(out[k], x[k]) << k;
  EXPECT_EQ(out[228], x[228] + out[2] * 0.45f);
  EXPECT_NE(out[228], x[228]);
  EXPECT_EQ(out[452], x[452] + (out[226] * 0.45f + out[2] * 0.45f));
  EXPECT_EQ(music.tune_ring->ring.read_position(), 1000u);
}

TEST(OutputMixer, PlaysTheRingInALoopWithoutEnd) {
  // A ring of 8: its single 1.0 returns every 8 samples, echoed on top.
  auto source = make_shared_ring(8);
  source->ring.skip(2);
  source->ring.push(1.0f);
  OutputMixer mixer(source);
  std::vector<float> out(24);
  mixer.fill_float(out.data(), out.size());
  for (size_t k = 0; k < out.size(); ++k) EXPECT_EQ(out[k], k % 8 == 0 ? 1.0f : 0.0f) << k;
}

// The mixer against the plain form of its loop (one pop and push per sample
// on copies of the same rings), over a small source full of distinct values,
// so that every ring wraps many times and at every offset of a buffer.
TEST(OutputMixer, AnyBufferSizeGivesTheSamplesOfOnePopAndPushAtATime) {
  auto source = make_shared_ring(997);
  source->ring.skip(2);
  for (int i = 0; i < 997; ++i) source->ring.push(float((i * 7919) % 1000) / 1000.0f - 0.5f);
  const size_t n = 20'000;
  OutputMixer model_mixer(source);
  SampleRing tune = source->ring;
  std::vector<float> model(n);
  for (size_t k = 0; k < n; ++k) {
    float echo = 0.0f;
    for (SampleRing& line : model_mixer.delays) echo = echo + line.pop() * kEchoGain;
    model[k] = tune.pop() + echo;
    for (SampleRing& line : model_mixer.delays) line.push(model[k]);
  }
  for (size_t chunk : {size_t{1}, size_t{225}, size_t{226}, size_t{227}, size_t{1000},
                       size_t{2048}, size_t{n}}) {
    SCOPED_TRACE(chunk);
    auto copy = make_shared_ring(997);
    copy->ring = source->ring;
    OutputMixer mixer(copy);
    std::vector<float> out(n);
    for (size_t at = 0; at < n; at += chunk) mixer.fill_float(&out[at], std::min(chunk, n - at));
    for (size_t k = 0; k < n; ++k) {
      ASSERT_EQ(std::signbit(out[k]), std::signbit(model[k])) << "sample " << k;
      ASSERT_EQ(out[k], model[k]) << "sample " << k;
    }
    EXPECT_EQ(copy->ring.read_position(), (2 + n) % 997);
  }
}

TEST(OutputMixer, SixteenBitBuffersCarryFixedValues) {
  std::vector<uint16_t> u(300, 0x1234);
  std::vector<int16_t> s(300, 0x1234);
  OutputMixer::fill_u16(u.data(), u.size());
  OutputMixer::fill_s16(s.data(), s.size());
  for (uint16_t v : u) ASSERT_EQ(v, 32767);
  for (int16_t v : s) ASSERT_EQ(v, 0);
}

TEST(OutputMixer, DelayLinesAreSetUpOnceAtCreation) {
  OutputMixer mixer(make_shared_ring(16));
  ASSERT_EQ(mixer.delays.size(), 2u);
  EXPECT_EQ(mixer.delays[0].size(), 1024u);
  EXPECT_EQ(mixer.delays[0].read_position(), 800u);
  EXPECT_EQ(mixer.delays[1].size(), 2048u);
  EXPECT_EQ(mixer.delays[1].read_position(), 1600u);
}

}  // namespace
