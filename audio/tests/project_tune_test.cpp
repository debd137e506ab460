// A project's own tune: how long it is rendered, the ring it needs, and its
// voices mixed by the synthesizer as the show mixes its one.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "audio/show_music.h"

namespace {

using namespace qz::audio;
using qz::TuneVoices;

TEST(ProjectTune, ItsLengthInWholeSecondsAndATailSizeTheRing) {
  struct Case {
    const char* name;
    TuneVoices tune;
    float seconds;
    uint64_t ring_samples;
  };
  const Case cases[] = {
      {"no tune: the show's", {}, 36.0f, 3'263'400},
      {"2.5 s", {{0x4020, 0x0008}}, 4.0f, 5 * 88'200},
      {"exactly 2 s", {{0x4020}}, 3.0f, 4 * 88'200},
      {"the longest voice counts", {{0x4001}, {0x3C10, 0x0011}}, 4.0f, 5 * 88'200},
      {"only rests of length 0", {{0x0000}}, 1.0f, 2 * 88'200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TunePlan plan = tune_plan(c.tune);
    EXPECT_EQ(plan.seconds, c.seconds);
    EXPECT_EQ(plan.ring_samples, c.ring_samples);
  }
}

// The ring holds what a synthesizer of the same voices renders, and the
// output stream is that ring through the echo, as for the show's tune.
TEST(ProjectTune, TwoVoicesAreRenderedAndMixedIntoTheStream) {
  TuneVoices tune = {{0x4508, 0x0001, 0x4808}, {0x0004, 0x3C0C}};
  ShowMusic music = render_show_music(tune);
  auto ring = make_shared_ring(tune_plan(tune).ring_samples);
  Synth reference(tune[0], ring, nullptr);
  reference.voices.emplace_back(tune[1]);
  reference.render(tune_plan(tune).seconds);
  std::lock_guard hold(music.tune_ring->lock);
  ASSERT_EQ(music.tune_ring->ring.size(), ring->ring.size());
  bool sounds = false;
  for (uint64_t i = 0; i < ring->ring.size(); ++i) {
    float expected = ring->ring.pop();
    ASSERT_EQ(music.tune_ring->ring.pop(), expected) << "sample " << i;
    sounds = sounds || expected != 0.0f;
  }
  EXPECT_TRUE(sounds);
}

TEST(ProjectTune, TheStreamStartsWithTheTuneAndNotTheShows) {
  TuneVoices tune = {{0x4510}};
  std::vector<float> own = show_music_samples(0, 20'000, tune);
  std::vector<float> show = show_music_samples(0, 20'000);
  EXPECT_NE(own, show);
  // Both channels carry the voice, and the first two samples are the ring's zeros.
  EXPECT_EQ(own[0], 0.0f);
  EXPECT_EQ(own[1], 0.0f);
  EXPECT_EQ(own[10'000], own[10'001]);
  EXPECT_NE(own[10'000], 0.0f);
}

}  // namespace
