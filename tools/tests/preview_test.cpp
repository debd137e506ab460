// The preview's portable pieces: what keys ask for, the clock, the timeline
// positions, the music after a seek, the driver's log with file names, and
// the file watch.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "audio/show_music.h"
#include "tools/preview/preview_gl.h"
#include "tools/preview/preview_music.h"
#include "tools/preview/preview_transport.h"
#include "tools/preview/preview_watch.h"

namespace qz::preview {
namespace {

PreviewEvent key(PreviewKey k, bool shift = false) {
  PreviewEvent e;
  e.kind = PreviewEvent::Kind::KeyDown;
  e.key = k;
  e.shift = shift;
  return e;
}

PreviewEvent wheel(int notches) {
  PreviewEvent e;
  e.kind = PreviewEvent::Kind::Wheel;
  e.wheel = notches;
  return e;
}

TEST(PreviewTransport, KeysAndWheelAskForTheirCommands) {
  struct Case {
    const char* name;
    PreviewEvent event;
    PreviewAction action;
    double seconds;
  };
  PreviewEvent quit;
  quit.kind = PreviewEvent::Kind::Quit;
  const Case cases[] = {
      {"space pauses and resumes", key(PreviewKey::Space), PreviewAction::TogglePause, 0.0},
      {"left goes back a second", key(PreviewKey::Left), PreviewAction::SeekBy, -1.0},
      {"right goes on a second", key(PreviewKey::Right), PreviewAction::SeekBy, 1.0},
      {"shift-left goes back five", key(PreviewKey::Left, true), PreviewAction::SeekBy, -5.0},
      {"shift-right goes on five", key(PreviewKey::Right, true), PreviewAction::SeekBy, 5.0},
      {"page up: previous cue", key(PreviewKey::PageUp), PreviewAction::PreviousCue, 0.0},
      {"page down: next cue", key(PreviewKey::PageDown), PreviewAction::NextCue, 0.0},
      {"home: the start", key(PreviewKey::Home), PreviewAction::Start, 0.0},
      {"r reloads", key(PreviewKey::R), PreviewAction::Reload, 0.0},
      {"escape quits", key(PreviewKey::Escape), PreviewAction::Quit, 0.0},
      {"a close quits", quit, PreviewAction::Quit, 0.0},
      {"other keys do nothing", key(PreviewKey::Other), PreviewAction::None, 0.0},
      {"wheel away scrubs on", wheel(3), PreviewAction::SeekBy, 0.3},
      {"wheel towards scrubs back", wheel(-1), PreviewAction::SeekBy, -0.1},
      {"a still wheel does nothing", wheel(0), PreviewAction::None, 0.0},
  };
  for (const Case& c : cases) {
    PreviewCommand command = command_for(c.event);
    EXPECT_EQ(command.action, c.action) << c.name;
    EXPECT_NEAR(command.seconds, c.seconds, 1e-12) << c.name;
  }
}

TEST(PreviewTransport, ClockRunsOnlyWhilePlaying) {
  constexpr uint64_t kSecond = 1'000'000'000;
  PreviewClock clock;
  clock.set(10.0, 5 * kSecond);
  EXPECT_TRUE(clock.paused());
  EXPECT_DOUBLE_EQ(clock.now(7 * kSecond), 10.0);
  clock.set_paused(false, 7 * kSecond);
  EXPECT_DOUBLE_EQ(clock.now(9 * kSecond), 12.0);
  clock.set_paused(true, 9 * kSecond);
  EXPECT_DOUBLE_EQ(clock.now(20 * kSecond), 12.0);
  // A seek while playing anchors the clock at the new time.
  clock.set_paused(false, 20 * kSecond);
  clock.set(3.0, 21 * kSecond);
  EXPECT_DOUBLE_EQ(clock.now(22 * kSecond), 4.0);
  // A reading from before the anchor does not run backwards.
  EXPECT_DOUBLE_EQ(clock.now(kSecond), 3.0);
}

TEST(PreviewTransport, TimelinePositions) {
  const float cues[] = {0.0f, 3.0f, 10.0f, 12.5f};
  // Cue index: from a millisecond before each cue.
  EXPECT_EQ(cue_index(cues, 0.0), 0);
  EXPECT_EQ(cue_index(cues, 2.9995), 1);
  EXPECT_EQ(cue_index(cues, 9.9), 1);
  EXPECT_EQ(cue_index(cues, 40.0), 3);
  EXPECT_EQ(cue_index({}, 5.0), 0);
  // Previous: this cue's start once a quarter second into it, else the one before.
  EXPECT_DOUBLE_EQ(previous_cue(cues, 11.0), 10.0);
  EXPECT_DOUBLE_EQ(previous_cue(cues, 10.1), 3.0);
  EXPECT_DOUBLE_EQ(previous_cue(cues, 0.1), 0.0);
  // Next: a seek that landed just before a cue does not stick to it.
  EXPECT_DOUBLE_EQ(next_cue(cues, 3.0, 33.0), 10.0);
  EXPECT_DOUBLE_EQ(next_cue(cues, 2.99999, 33.0), 10.0);
  EXPECT_DOUBLE_EQ(next_cue(cues, 12.5, 33.0), 33.0);
  EXPECT_DOUBLE_EQ(next_cue(cues, 1.0, 2.0), 2.0);  // a cue past the end is not a target
  // Rows and the end as the tick counts them.
  EXPECT_EQ(sync_row(32.99, 120.0f), 3958u);
  EXPECT_EQ(sync_row(-1.0, 120.0f), 0u);
  EXPECT_EQ(sync_row(1e30, 120.0f), UINT64_MAX);   // far times stay defined
  EXPECT_DOUBLE_EQ(show_end_time(3961, 120.0f), 33.0);
  EXPECT_DOUBLE_EQ(show_end_time(1, 120.0f), 0.0);
  EXPECT_DOUBLE_EQ(show_end_time(0, 120.0f), 0.0);
}

TEST(PreviewTransport, TitleShowsTimeRowCueAndRate) {
  EXPECT_EQ(preview_title("demo.qzp", 12.3456, 1481, 3, 59.6, false),
            "demo.qzp  12.346 s  row 1481  cue 3  60 fps");
  EXPECT_EQ(preview_title("x", 0.0, 0, 0, 0.0, true), "x  0.000 s  row 0  cue 0  0 fps  paused");
}

TEST(PreviewMusic, SeekLandsOnWholeFramesOfTheStream) {
  EXPECT_EQ(music_sample_at(10.0), 10u * 44100u * 2u);
  EXPECT_EQ(music_sample_at(0.0), 0u);
  EXPECT_EQ(music_sample_at(-3.0), 0u);
  EXPECT_EQ(music_sample_at(1e300), UINT64_MAX - 1);   // the last whole frame
  EXPECT_DOUBLE_EQ(music_time_of(music_sample_at(3.0)), 3.0);
  // An odd sample is the right channel of the frame that the even one before it starts.
  EXPECT_DOUBLE_EQ(music_time_of(441001), 5.0);
  // A time that was itself a frame's start maps back to that frame.
  for (uint64_t frame : {1u, 3u, 132299u, 132300u, 1455300u})
    EXPECT_EQ(music_sample_at(music_time_of(frame * 2)), frame * 2) << frame;
}

// One render of the tune serves the music tests.
class PreviewMusicStream : public testing::Test {
 protected:
  static void SetUpTestSuite() { music_ = new audio::ShowMusic(audio::render_show_music()); }
  static void TearDownTestSuite() { delete music_; }
  static const audio::SampleRing& tune() { return music_->tune_ring->ring; }
  static audio::ShowMusic* music_;
};
audio::ShowMusic* PreviewMusicStream::music_ = nullptr;

TEST_F(PreviewMusicStream, AfterASeekTheEchoStartsEmpty) {
  const uint64_t first = music_sample_at(10.0);
  std::vector<float> played = music_after_seek(first, 1000);
  std::span<const float> ring = tune().samples();
  // Before the first delay line comes round, the stream is the tune itself.
  for (uint64_t i = 0; i < 226; ++i) ASSERT_EQ(played[i], ring[first + i]) << i;
  // Then the first line echoes what was played since the seek, not before it.
  for (uint64_t i = 226; i < 450; ++i)
    ASSERT_EQ(played[i], ring[first + i] + played[i - 226] * audio::kEchoGain) << i;
}

TEST_F(PreviewMusicStream, FromTheStartItIsTheShowsStream) {
  std::vector<float> show = audio::show_music_samples(0, 4096);
  EXPECT_EQ(music_after_seek(0, 4096), show);
}

TEST_F(PreviewMusicStream, TheTuneRepeatsWithTheRing) {
  const uint64_t size = tune().size();
  EXPECT_EQ(music_after_seek(size + 100, 200), music_after_seek(100, 200));
}

TEST_F(PreviewMusicStream, PausedItPlaysSilenceAndStaysWhereItIs) {
  PreviewMusic music;
  music.seek(music_sample_at(5.0));
  std::vector<float> buffer(256, 1.0f);
  music.fill(buffer.data(), buffer.size());
  EXPECT_EQ(buffer, std::vector<float>(256, 0.0f));
  music.set_playing(true);
  music.fill(buffer.data(), buffer.size());
  EXPECT_EQ(buffer, music_after_seek(music_sample_at(5.0), 256));
}

TEST(PreviewGlLog, DriverLinesGetTheShadersFileAndLine) {
  struct Case {
    const char* name;
    const char* log;
    const char* located;
  };
  const Case cases[] = {
      {"mesa", "0:12(5): error: syntax error, unexpected '}'\n",
       "shaders/a.frag:12: error: syntax error, unexpected '}'\n"},
      {"parenthesised", "0(7) : error C0000: syntax error\n",
       "shaders/a.frag:7: error C0000: syntax error\n"},
      {"two lines, a CR and a closing zero", "0:1(1): error: a\r\n0:30(2): warning: b\n\0",
       "shaders/a.frag:1: error: a\nshaders/a.frag:30: warning: b\n"},
      {"a line without a place", "error: no main\n", "shaders/a.frag: error: no main\n"},
      {"not a number", "0:x(1): odd\n", "shaders/a.frag: 0:x(1): odd\n"},
      {"empty", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(locate_log("shaders/a.frag", c.log), c.located) << c.name;
}

class PreviewWatch : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("preview-watch-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    write("a.txt", "one");
    write("b.txt", "two");
    watch_.watch({path("a.txt"), path("b.txt")});
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  void write(const char* name, const char* text) {
    std::ofstream(dir_ / name, std::ios::trunc) << text;
    // A stamp of its own, whatever the file system's clock resolution. The
    // stamps lie in the past hour: a file system may clamp times before 1970
    // (Wine's does), which would make every stamp the same.
    auto stamp = start_ - std::chrono::hours(1) + std::chrono::seconds(++writes_);
    std::filesystem::last_write_time(dir_ / name, stamp);
  }
  std::filesystem::path dir_;
  FileWatch watch_;
  int writes_ = 0;
  const std::filesystem::file_time_type start_ = std::filesystem::file_time_type::clock::now();
};

TEST_F(PreviewWatch, NothingChangedNothingToDo) {
  EXPECT_FALSE(watch_.poll());
  EXPECT_FALSE(watch_.poll());
}

TEST_F(PreviewWatch, AChangeIsReportedOnceItHasSettled) {
  write("b.txt", "TWO");
  EXPECT_FALSE(watch_.poll());  // seen, maybe still being written
  EXPECT_TRUE(watch_.poll());
}

TEST_F(PreviewWatch, AFileStillBeingWrittenWaits) {
  write("a.txt", "o");
  EXPECT_FALSE(watch_.poll());
  write("a.txt", "only half");
  EXPECT_FALSE(watch_.poll());
  EXPECT_TRUE(watch_.poll());
}

TEST_F(PreviewWatch, RemovedAndRenamedOverCount) {
  std::filesystem::remove(path("a.txt"));
  EXPECT_FALSE(watch_.poll());
  EXPECT_TRUE(watch_.poll());
  // The failed build watches the missing file on; its return is a change.
  watch_.watch(watch_.paths());
  write("c.txt", "new");
  std::filesystem::rename(path("c.txt"), path("a.txt"));
  EXPECT_FALSE(watch_.poll());
  EXPECT_TRUE(watch_.poll());
}

}  // namespace
}  // namespace qz::preview
