// The preview's music over a loop and with a maker's own track: a loop
// returns to the exact sample of its start, inside one device buffer, with
// the echo empty as after a seek; a seek past its end plays on; a maker's
// track plays as stored, in stereo at its own rate.
#include <gtest/gtest.h>

#include <vector>

#include "tools/lib/wav_file.h"
#include "tools/preview/preview_loop.h"
#include "tools/preview/preview_music.h"
#include "tools/preview/preview_transport.h"

namespace {

using qz::WavMusic;
using qz::preview::LoopKey;
using qz::preview::LoopMarks;
using qz::preview::looped_time;
using qz::preview::mark_loop;
using qz::preview::music_after_seek;
using qz::preview::music_sample_at;
using qz::preview::music_time_of;
using qz::preview::PreviewMusic;

// What the device takes from `music` in buffers of `buffer` samples.
std::vector<float> played(PreviewMusic& music, size_t count, size_t buffer) {
  std::vector<float> out(count);
  for (size_t at = 0; at < count; at += buffer) music.fill(out.data() + at, std::min(buffer, count - at));
  return out;
}

std::vector<float> joined(std::initializer_list<std::vector<float>> parts) {
  std::vector<float> out;
  for (const std::vector<float>& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Loop bounds that fall inside device buffers of every size below, and a
// length that is no multiple of them.
constexpr uint64_t kLoopStart = 10 * 44100 * 2;
constexpr uint64_t kLoopLength = 3'002;

TEST(PreviewMusicLoop, ReturnsToItsStartOnTheExactSampleWithTheEchoEmpty) {
  std::vector<float> section = music_after_seek(kLoopStart, kLoopLength);
  // Half a second before the loop, then three times round it.
  const uint64_t lead = 500;
  std::vector<float> want = joined({music_after_seek(kLoopStart - lead, lead + kLoopLength),
                                    section, section});
  for (size_t buffer : {1024u, 998u, 4096u, 2u}) {
    PreviewMusic music;
    music.set_loop(kLoopStart, kLoopStart + kLoopLength);
    music.seek(kLoopStart - lead);
    music.set_playing(true);
    EXPECT_EQ(played(music, want.size(), buffer), want) << "buffers of " << buffer;
  }
}

TEST(PreviewMusicLoop, ASeekPastItsEndPlaysOnAndAClearedLoopToo) {
  const uint64_t end = kLoopStart + kLoopLength;
  PreviewMusic music;
  music.set_loop(kLoopStart, end);
  music.seek(end + 200);
  music.set_playing(true);
  EXPECT_EQ(played(music, 8000, 1024), music_after_seek(end + 200, 8000));
  // Cleared in the middle of the section: the stream goes on past its end.
  music.seek(kLoopStart);
  music.clear_loop();
  EXPECT_EQ(played(music, 8000, 1024), music_after_seek(kLoopStart, 8000));
}

TEST(PreviewMusicLoop, PausedAtTheLoopItStaysWhereItIs) {
  PreviewMusic music;
  music.set_loop(kLoopStart, kLoopStart + kLoopLength);
  music.seek(kLoopStart + kLoopLength - 100);
  std::vector<float> silence = played(music, 4000, 1024);
  EXPECT_EQ(silence, std::vector<float>(4000, 0.0f));
  music.set_playing(true);
  EXPECT_EQ(played(music, 300, 1024),
            joined({music_after_seek(kLoopStart + kLoopLength - 100, 100),
                    music_after_seek(kLoopStart, 200)}));
}

// A project's own tune replaces the show's from the same sample on, the
// echo empty as after a seek; the same tune again changes nothing, and a
// maker's WAV plays on whatever the project's tune.
TEST(PreviewMusicTune, AProjectsTunePlaysFromTheSameSample) {
  const qz::TuneVoices tune = {{0x4508, 0x0001, 0x4808}, {0x3C10}};
  PreviewMusic music;
  music.seek(20'000);
  music.set_playing(true);
  EXPECT_EQ(played(music, 3000, 1024), music_after_seek(20'000, 3000));
  music.use_tune(tune);
  EXPECT_EQ(played(music, 3000, 1024), music_after_seek(23'000, 3000, tune));
  music.use_tune(tune);  // no new start: the echo goes on
  std::vector<float> on = music_after_seek(23'000, 6000, tune);
  EXPECT_EQ(played(music, 3000, 1024), std::vector<float>(on.begin() + 3000, on.end()));
  EXPECT_EQ(music_after_seek(0, 5000, tune), qz::audio::show_music_samples(0, 5000, tune));

  WavMusic wav{44100, 2, std::vector<float>(4000, 0.25f)};
  PreviewMusic maker(wav);
  maker.use_tune(tune);
  maker.set_playing(true);
  EXPECT_EQ(played(maker, 4000, 1024), std::vector<float>(4000, 0.25f));
}

TEST(PreviewMusicTrack, PlaysTheWavsSamplesInStereoAtItsRate) {
  WavMusic wav{48000, 1, {}};
  for (int i = 0; i < 1000; ++i) wav.samples.push_back(float(i) / 1000.0f);
  PreviewMusic music(wav);
  EXPECT_EQ(music.rate(), 48000u);
  EXPECT_EQ(music_sample_at(1.5, 48000), 1.5 * 48000 * 2);
  EXPECT_DOUBLE_EQ(music_time_of(48000 * 2, 48000), 1.0);
  std::vector<float> stereo = wav.stereo();
  music.seek(100);                         // frame 50
  music.set_playing(true);
  // Its samples from there on, then silence after its end.
  std::vector<float> want(stereo.begin() + 100, stereo.end());
  want.resize(want.size() + 500, 0.0f);
  EXPECT_EQ(played(music, want.size(), 512), want);
}

TEST(PreviewMusicTrack, LoopsOnTheWavsSamples) {
  WavMusic wav{44100, 2, {}};
  for (int i = 0; i < 2000; ++i) wav.samples.push_back(float(i));
  PreviewMusic music(wav);
  music.set_loop(400, 700);
  music.seek(600);
  music.set_playing(true);
  std::vector<float> want;
  for (int i = 600; i < 700; ++i) want.push_back(float(i));
  for (int round = 0; round < 3; ++round)
    for (int i = 400; i < 700; ++i) want.push_back(float(i));
  EXPECT_EQ(played(music, want.size(), 256), want);
}

TEST(PreviewLoopMarks, KeysSetTheBoundsAtTheCurrentSample) {
  using qz::preview::PreviewAction;
  using qz::preview::PreviewEvent;
  using qz::preview::PreviewKey;
  const struct {
    PreviewKey key;
    PreviewAction action;
  } keys[] = {{PreviewKey::LeftBracket, PreviewAction::LoopStart},
              {PreviewKey::RightBracket, PreviewAction::LoopEnd},
              {PreviewKey::Backslash, PreviewAction::LoopClear}};
  for (const auto& row : keys) {
    PreviewEvent event;
    event.kind = PreviewEvent::Kind::KeyDown;
    event.key = row.key;
    EXPECT_EQ(qz::preview::command_for(event).action, row.action);
  }

  const uint32_t rate = 44100;
  LoopMarks marks;
  auto said = [&](LoopKey key, double seconds, bool to_start) {
    qz::preview::LoopStep step = mark_loop(marks, key, music_sample_at(seconds), rate);
    EXPECT_EQ(step.to_start, to_start) << step.said;
    return step.said;
  };
  EXPECT_EQ(said(LoopKey::Start, 2.0, false),
            "preview: the loop starts at 2.000 s and has no end yet");
  EXPECT_EQ(said(LoopKey::End, 1.0, false),
            "preview: the loop's end must come after its start, 2.000 s");
  EXPECT_FALSE(marks.end);
  // A new end starts the loop at once, from its start.
  EXPECT_EQ(said(LoopKey::End, 3.5, true), "preview: loop from 2.000 s to 3.500 s");
  EXPECT_EQ(marks.start, music_sample_at(2.0));
  EXPECT_EQ(marks.end, music_sample_at(3.5));
  EXPECT_EQ(said(LoopKey::Start, 2.5, false), "preview: loop from 2.500 s to 3.500 s");
  // A start at or past the end leaves a start without an end.
  EXPECT_EQ(said(LoopKey::Start, 3.5, false),
            "preview: the loop starts at 3.500 s and has no end yet");
  EXPECT_FALSE(marks.end);
  said(LoopKey::End, 4.0, true);
  EXPECT_EQ(said(LoopKey::Clear, 1.0, false), "preview: no loop");
  EXPECT_FALSE(marks.end);
  EXPECT_EQ(marks.start, 0u);
  // Without a start mark, the loop starts at 0.
  EXPECT_EQ(said(LoopKey::End, 1.0, true), "preview: loop from 0.000 s to 1.000 s");
}

TEST(PreviewLoopMarks, ThePictureReturnsWhenItCrossesTheEnd) {
  LoopMarks marks{music_sample_at(2.0), music_sample_at(3.0)};
  const struct {
    double before, now, want;
  } rows[] = {
      {2.5, 2.9, 2.9},     // inside the section
      {2.99, 3.0, 2.0},    // on the end: at the start
      {2.99, 3.25, 2.25},  // past it: the start and what is over
      {2.5, 5.5, 2.5},     // a long frame: round as often as needed
      {3.0, 3.2, 3.2},     // after a seek to the end or past it, plays on
      {1.0, 1.5, 1.5},     // before the section
  };
  for (const auto& row : rows)
    EXPECT_DOUBLE_EQ(looped_time(marks, row.before, row.now, 44100), row.want)
        << row.before << " to " << row.now;
  EXPECT_DOUBLE_EQ(looped_time(LoopMarks{}, 2.99, 3.25, 44100), 3.25);
}

}  // namespace
