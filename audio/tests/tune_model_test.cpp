// The rendered tune and the echoed output against a second, plain model
// written from the description of the sound: a schedule of note events in
// 10 ms blocks, then one loop over frames. Any difference in the order of a
// 32-bit or 64-bit step shows up here as a sample that is not equal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/show_music.h"
#include "audio/tune.h"

namespace {

using namespace qz::audio;

constexpr int kFramesPerBlock = 441;
constexpr int kBlocks = 3599;   // 36 s leave one block owed

// What the words taken at the start of one block change.
struct BlockEvent {
  bool any = false;            // some word was taken
  bool attack = false;         // the last word taken decides attack or release
  bool new_pitch = false;      // some note word was taken
  float frequency = 0.0f;      // the last note word's frequency
};

std::vector<BlockEvent> model_schedule(const std::vector<TuneWord>& tune) {
  std::vector<BlockEvent> events(kBlocks);
  float countdown = 0.0f;
  size_t next = 0;
  for (int b = 0; b < kBlocks; ++b) {
    countdown = countdown + (-0.01f);
    while (countdown < 0.0f && next < tune.size()) {
      int note = tune[next] >> 8;
      if (note != 0) {
        float x = (float(note) - 69.0f) / 12.0f;
        events[b].frequency = 440.0f * float(std::pow(2.0, double(x)));
        events[b].attack = true;
        events[b].new_pitch = true;
      } else {
        events[b].attack = false;
      }
      events[b].any = true;
      countdown = float(tune[next] & 0xFF) * 0.0625f + countdown;
      ++next;
    }
  }
  return events;
}

// The interleaved stereo samples of the whole rendered tune.
std::vector<float> model_tune() {
  std::vector<BlockEvent> events = model_schedule(show_tune());
  std::vector<float> out;
  out.reserve(size_t(kBlocks) * kFramesPerBlock * 2);
  float phase = 0, hz = 0, level = 0;
  const float step = 1.0f / 2205.0f;
  int state = 0;   // 0 off, 1 up, 2 down to 0.95, 3 hold, 4 down to 0
  for (int b = 0; b < kBlocks; ++b) {
    if (events[b].any) {
      state = events[b].attack ? 1 : 4;
      if (events[b].new_pitch) hz = events[b].frequency;
    }
    for (int f = 0; f < kFramesPerBlock; ++f) {
      phase = (hz * 6.282f) / 44100.0f + phase;
      float s = float(std::sin(double(phase * 0.5f)));
      float edge = 0.0f;
      if (std::fabs(s) > 0.75f) edge = std::signbit(s) ? -0.05f : 0.05f;
      if (state == 1) {
        level = level + step;
        if (level >= 1.0f) {
          level = 1.0f;
          state = 2;
        }
      } else if (state == 2) {
        level = level - step;
        if (level <= 0.95f) {
          level = 0.95f;
          state = 3;
        }
      } else if (state == 4) {
        level = level - step;
        if (level <= 0.0f) {
          level = 0.0f;
          state = 0;
        }
      }
      float sample = level * (0.95f * s + edge);
      if (level == 0.0f && phase > 3.1415927f) phase = phase + -3.1415927f;
      out.push_back(0.0f + sample);
      out.push_back(0.0f + sample);
    }
  }
  return out;
}

TEST(TuneModel, EveryRenderedSampleEqualsTheModel) {
  std::vector<float> expected = model_tune();
  ShowMusic music = render_show_music();
  auto ring = music.tune_ring->ring.samples();
  ASSERT_EQ(expected.size(), 3'174'318u);
  for (size_t i = 0; i < expected.size(); ++i) {
    // Bit patterns: a -0.0 against a 0.0 is a difference too.
    ASSERT_EQ(std::signbit(ring[2 + i]), std::signbit(expected[i])) << "sample " << i;
    ASSERT_EQ(ring[2 + i], expected[i]) << "sample " << i;
  }
}

TEST(TuneModel, OutputIsTheTuneThroughBothFeedbackLines) {
  // x: the ring as the callback reads it, from position 0.
  ShowMusic reference = render_show_music();
  auto x = reference.tune_ring->ring.samples();
  const size_t n = 200'000;
  std::vector<float> model(n);
  for (size_t k = 0; k < n; ++k) {
    float a = k >= 226 ? model[k - 226] : 0.0f;
    float b = k >= 450 ? model[k - 450] : 0.0f;
    model[k] = x[k] + ((0.0f + a * 0.45f) + b * 0.45f);
  }
  // The buffer size the device asks for must not change the stream.
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{2048}, size_t{65536}}) {
    SCOPED_TRACE(chunk);
    ShowMusic music = render_show_music();
    std::vector<float> out(n);
    for (size_t at = 0; at < n; at += chunk) music.mixer->fill_float(&out[at], std::min(chunk, n - at));
    for (size_t k = 0; k < n; ++k) ASSERT_EQ(out[k], model[k]) << "sample " << k;
  }
}

}  // namespace
