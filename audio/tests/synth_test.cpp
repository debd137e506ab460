// The synthesizer: when words are taken, what render leaves in the ring and
// owes, the note frequencies, the envelope's shape, and the stops of requests
// that cannot be rendered.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "audio/sample_ring.h"
#include "audio/show_music.h"
#include "audio/synth.h"
#include "audio/tune.h"

namespace {

using namespace qz::audio;
using ::testing::ExitedWithCode;

constexpr uint64_t kBlockFrames = 441;

// (block, index of the word taken) for every word a voice takes, block by block.
std::vector<std::pair<uint64_t, uint64_t>> word_schedule(Voice voice, uint64_t blocks) {
  std::vector<std::pair<uint64_t, uint64_t>> taken;
  for (uint64_t block = 0; block < blocks; ++block) {
    uint64_t before = voice.cursor;
    voice.take_due_words();
    for (uint64_t w = before; w < voice.cursor; ++w) taken.emplace_back(block, w);
  }
  return taken;
}

TEST(Tune, HoldsTheNoteWordsEachFollowedByAShortRestThenTheClosingRest) {
  std::vector<TuneWord> tune = show_tune();
  ASSERT_EQ(tune.size(), 103u);
  EXPECT_EQ(std::vector<TuneWord>(tune.begin(), tune.begin() + 6),
            (std::vector<TuneWord>{0x4008, 0x0001, 0x4008, 0x0001, 0x4010, 0x0001}));
  EXPECT_EQ(std::vector<TuneWord>(tune.end() - 3, tune.end()),
            (std::vector<TuneWord>{0x3C20, 0x0001, 0x0020}));
  unsigned units = 0;
  for (TuneWord w : tune) units += tune_duration(w);
  EXPECT_EQ(units, 595u);   // 37.1875 s
}

TEST(Synth, TakesTheTunesWordsAtTheirBlocks) {
  auto taken = word_schedule(Voice(show_tune()), 3600);
  ASSERT_EQ(taken.size(), 103u);
  // One word per block throughout: every word is due in a block of its own.
  const std::pair<uint64_t, uint64_t> expected[] = {
      {0, 0},      // first note 0x4008
      {50, 1},     // its rest: 8 units = 50 blocks
      {56, 2},     // second note, after the one-unit rest
      {3518, 102}, // the closing rest
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.second);
    EXPECT_EQ(taken[e.second], e);
  }
}

TEST(Synth, WordsOfDurationZeroAreFollowedInTheSameBlock) {
  Voice voice({0x4500, 0x0000, 0x4402, 0x0001});
  auto taken = word_schedule(voice, 20);
  // Two units after block 0's -10 ms: 115 ms, due in block 12.
  const std::vector<std::pair<uint64_t, uint64_t>> expected = {{0, 0}, {0, 1}, {0, 2}, {12, 3}};
  EXPECT_EQ(taken, expected);
}

TEST(Synth, RenderOfTheShowLeavesTheLastBlockOwed) {
  ShowMusic music = render_show_music();
  const SampleRing& ring = music.tune_ring->ring;
  EXPECT_EQ(ring.write_position(), 2u + 3'174'318u);
  EXPECT_EQ(ring.read_position(), 0u);
  EXPECT_EQ(music.synth->owed_frames, 441u);
  // Untouched: the two positions before the tune, everything after it.
  auto s = ring.samples();
  EXPECT_EQ(s[0], 0.0f);
  EXPECT_EQ(s[1], 0.0f);
  EXPECT_NE(s[2], 0.0f);        // the attack starts in the first frame
  EXPECT_EQ(s[2], s[3]);        // both channels carry the same value
  for (uint64_t i = 3'174'320; i < ring.size(); ++i) ASSERT_EQ(s[i], 0.0f) << i;
  // The closing rest has faded the tune out well before its end.
  EXPECT_EQ(s[3'174'319], 0.0f);
  // A second call adds to the owed remainder and renders whole blocks.
  music.synth->render(0.01f);
  EXPECT_EQ(music.synth->owed_frames, 441u);
  EXPECT_EQ(ring.write_position(), 2u + 3'174'318u + 2 * 441u);
}

TEST(Synth, NoteFrequencies) {
  struct Case {
    uint8_t note;
    float hz;
  };
  const Case cases[] = {{69, 440.0f}, {64, 329.62756f}, {81, 880.0f}, {57, 220.0f}, {0, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.note));
    EXPECT_EQ(note_frequency(c.note), c.hz);
  }
  Voice voice({0x4008});
  voice.take_due_words();
  EXPECT_EQ(voice.frequency, 329.62756f);
  EXPECT_EQ(voice.state, EnvelopeState::Attack);
}

// Every note's pitch is the float that 440 x pow(2, (note - 69) / 12) gives in
// double precision, whichever of the C library's functions computes it (the
// exponent goes through a volatile so that the compiler cannot fold pow).
TEST(Synth, EveryNoteIsThePowerOfTwoOfItsSemitones) {
  for (int note = 1; note < 256; ++note) {
    volatile float exponent = (float(note) - 69.0f) / 12.0f;
    float expected = 440.0f * float(std::pow(2.0, double(exponent)));
    EXPECT_EQ(note_frequency(uint8_t(note)), expected) << "note " << note;
  }
}

// Frames spent in `state` before the envelope leaves it.
int frames_in_state(Voice& voice, EnvelopeState state) {
  int frames = 0;
  while (voice.state == state && frames < 100000) {
    voice.next_sample();
    ++frames;
  }
  return frames;
}

TEST(Synth, EnvelopeRisesDecaysHoldsAndReleases) {
  Voice voice({0x4510, 0x0010});
  voice.take_due_words();
  EXPECT_EQ(frames_in_state(voice, EnvelopeState::Attack), 2205);
  EXPECT_EQ(voice.level, 1.0f);
  EXPECT_EQ(frames_in_state(voice, EnvelopeState::Decay), 111);
  EXPECT_EQ(voice.level, 0.95f);
  EXPECT_EQ(voice.state, EnvelopeState::Sustain);
  for (int i = 0; i < 1000; ++i) voice.next_sample();
  EXPECT_EQ(voice.level, 0.95f);
  // The rest word: a release from 0.95 takes 2095 frames to reach silence.
  voice.countdown = -1.0f;
  voice.take_due_words();
  EXPECT_EQ(voice.state, EnvelopeState::Release);
  EXPECT_EQ(voice.frequency, 440.0f);   // the fading note keeps its pitch
  EXPECT_EQ(frames_in_state(voice, EnvelopeState::Release), 2095);
  EXPECT_EQ(voice.level, 0.0f);
  EXPECT_EQ(voice.state, EnvelopeState::Off);
}

TEST(Synth, ANoteAfterANoteRestartsTheAttackFromTheCurrentLevel) {
  Voice voice({0x4502, 0x4802});
  voice.take_due_words();
  for (int i = 0; i < 1000; ++i) voice.next_sample();
  float reached = voice.level;
  voice.countdown = -1.0f;
  voice.take_due_words();
  EXPECT_EQ(voice.state, EnvelopeState::Attack);
  EXPECT_EQ(voice.level, reached);
  voice.next_sample();
  EXPECT_EQ(voice.level, reached + voice.step);
}

TEST(Synth, SilentVoiceBringsItsPhaseBackByPiPerFrame) {
  Voice voice({});
  voice.phase = 10.0f;
  voice.next_sample();
  EXPECT_EQ(voice.phase, 10.0f + -3.1415927f);
  for (int i = 0; i < 10; ++i) voice.next_sample();
  EXPECT_LE(voice.phase, 3.1415927f);
  EXPECT_GT(voice.phase, 0.0f);
  // While sounding the phase only grows.
  voice.level = 0.5f;
  voice.frequency = 440.0f;
  voice.phase = 10.0f;
  voice.next_sample();
  EXPECT_GT(voice.phase, 10.0f);
}

TEST(Synth, AddsASquareEdgeBeyondThreeQuartersOfTheSine) {
  struct Case {
    float phase;   // phase before the frame; the frame adds nothing at frequency 0
    float sample;
  };
  const float crest = float(std::sin(double(2.0f * 0.5f)));   // sin(1) = 0.84: beyond 0.75
  const float low = float(std::sin(double(1.0f * 0.5f)));     // sin(0.5) = 0.48: no edge
  const float trough = float(std::sin(double(-2.0f * 0.5f)));
  const Case cases[] = {
      {2.0f, 0.5f * (0.95f * crest + 0.05f)},
      {1.0f, 0.5f * (0.95f * low + 0.0f)},
      {-2.0f, 0.5f * (0.95f * trough + -0.05f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    Voice voice({});
    voice.level = 0.5f;
    voice.state = EnvelopeState::Sustain;
    voice.phase = c.phase;
    EXPECT_EQ(voice.next_sample(), c.sample);
  }
}

TEST(Synth, AnEmptyTuneRendersSilence) {
  auto ring = make_shared_ring(4000);
  Synth synth({}, ring, nullptr);
  synth.render(0.04f);   // 1764 frames: three whole blocks and a remainder
  EXPECT_EQ(ring->ring.write_position(), 2u + 3 * 2 * kBlockFrames);
  for (float s : ring->ring.samples()) ASSERT_EQ(s, 0.0f);
}

// Two voices sound in both channels as one sum, taken in voice order and
// starting from 0.0, so each frame is (0 + first) + second.
TEST(Synth, VoicesAreSummedFrameByFrameInTheirOrder) {
  const std::vector<TuneWord> first = {0x4508, 0x0004, 0x3C10};
  const std::vector<TuneWord> second = {0x0002, 0x4306, 0x4004};
  auto render_voices = [](std::vector<std::vector<TuneWord>> tunes) {
    auto ring = make_shared_ring(40'000);
    Synth synth({}, ring, nullptr);
    synth.voices.clear();
    for (auto& tune : tunes) synth.voices.emplace_back(std::move(tune));
    synth.render(0.4f);
    auto samples = ring->ring.samples();
    return std::vector<float>(samples.begin(), samples.end());
  };
  std::vector<float> a = render_voices({first});
  std::vector<float> b = render_voices({second});
  std::vector<float> both = render_voices({first, second});
  size_t sounding = 0;
  for (size_t i = 2; i < 2 + 2 * 39 * kBlockFrames; ++i) {
    ASSERT_EQ(both[i], a[i] + b[i]) << "sample " << i;
    sounding += a[i] != 0.0f && b[i] != 0.0f;
  }
  EXPECT_GT(sounding, 1000u);   // both voices really overlap
}

TEST(SynthDeathTest, RequestsTheRingCannotHoldStopBeforeWriting) {
  // 1000 samples of room hold 500 frames; 0.0114 s asks for 502.
  EXPECT_EXIT(
      {
        auto ring = make_shared_ring(1002);
        Synth synth(show_tune(), ring, nullptr);
        synth.render(0.0114f);
      },
      ExitedWithCode(1), "^Not enough space in buffer\n$");
  EXPECT_EXIT(
      {
        auto ring = make_shared_ring(1002);
        Synth synth(show_tune(), ring, nullptr);
        synth.render(1e30f);
      },
      ExitedWithCode(1), "^Not enough space in buffer\n$");
  EXPECT_EXIT(
      {
        auto ring = make_shared_ring(1002);
        Synth synth(show_tune(), ring, nullptr);
        synth.channels = 0.0f;
        synth.render(0.01f);
      },
      ExitedWithCode(1), "^attempt to divide by zero\n$");
}

TEST(Synth, RequestsThatFitExactlyOrAskForNothingAreRendered) {
  auto ring = make_shared_ring(1002);
  Synth synth(show_tune(), ring, nullptr);
  synth.render(-5.0f);   // negative: no frames
  synth.render(std::nanf(""));
  EXPECT_EQ(synth.owed_frames, 0u);
  synth.render(500.5f / 44100.0f);   // exactly the room: 500 frames
  EXPECT_EQ(synth.owed_frames, 500u - 441u);
  EXPECT_EQ(ring->ring.write_position(), 2u + 2 * 441u);
}

}  // namespace
