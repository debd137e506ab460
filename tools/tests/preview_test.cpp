// The preview's portable pieces: what keys ask for, the clock, the timeline
// positions, the music after a seek, the driver's log with file names, and
// the file watch.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <tuple>

#include "audio/show_music.h"
#include "tools/preview/preview_gl.h"
#include "tools/preview/preview_music.h"
#include "tools/preview/preview_overlay.h"
#include "tools/preview/preview_panel.h"
#include "tools/preview/preview_tracks.h"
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

// What the key table does not show by itself: modifiers that change a
// key's command or take it away, and the wheel.
TEST(PreviewTransport, ModifiersAndTheWheelAskForTheirCommands) {
  struct Case {
    const char* name;
    PreviewEvent event;
    PreviewAction action;
    double seconds;
    int step;
    bool coarse;
  };
  PreviewEvent quit;
  quit.kind = PreviewEvent::Kind::Quit;
  PreviewEvent undo = key(PreviewKey::Z);
  undo.ctrl = true;
  PreviewEvent ctrl_r = key(PreviewKey::R);
  ctrl_r.ctrl = true;
  PreviewEvent text;
  text.kind = PreviewEvent::Kind::Text;
  text.text = '~';
  const Case cases[] = {
      {"left goes back a second", key(PreviewKey::Left), PreviewAction::SeekBy, -1.0, 0, false},
      {"shift-left goes back five", key(PreviewKey::Left, true), PreviewAction::SeekBy, -5.0, 0,
       false},
      {"shift-right goes on five", key(PreviewKey::Right, true), PreviewAction::SeekBy, 5.0, 0,
       false},
      {"= nudges up finely", key(PreviewKey::Plus), PreviewAction::NudgeKey, 0.0, 1, false},
      {"+ nudges up coarsely", key(PreviewKey::Plus, true), PreviewAction::NudgeKey, 0.0, 1, true},
      {"_ nudges down coarsely", key(PreviewKey::Minus, true), PreviewAction::NudgeKey, 0.0, -1,
       true},
      {"shift-escape quits too", key(PreviewKey::Escape, true), PreviewAction::Quit, 0.0, 0, false},
      {"ctrl-z undoes", undo, PreviewAction::Undo, 0.0, 0, false},
      {"z alone does nothing", key(PreviewKey::Z), PreviewAction::None, 0.0, 0, false},
      {"ctrl-r is not R", ctrl_r, PreviewAction::None, 0.0, 0, false},
      {"a close quits", quit, PreviewAction::Quit, 0.0, 0, false},
      {"typed text is no command", text, PreviewAction::None, 0.0, 0, false},
      {"other keys do nothing", key(PreviewKey::Other), PreviewAction::None, 0.0, 0, false},
      {"wheel away scrubs on", wheel(3), PreviewAction::SeekBy, 0.3, 0, false},
      {"wheel towards scrubs back", wheel(-1), PreviewAction::SeekBy, -0.1, 0, false},
      {"a still wheel does nothing", wheel(0), PreviewAction::None, 0.0, 0, false},
  };
  for (const Case& c : cases) {
    PreviewCommand command = command_for(c.event);
    EXPECT_EQ(command.action, c.action) << c.name;
    EXPECT_NEAR(command.seconds, c.seconds, 1e-12) << c.name;
    EXPECT_EQ(command.step, c.step) << c.name;
    EXPECT_EQ(command.coarse, c.coarse) << c.name;
  }
}

TEST(PreviewTransport, EveryKeyAsksForItsCommandAndEveryActionHasAHelpLine) {
  // The panel's help is the table's: each line's key, with Shift held or not
  // as the line says, asks for that line's command and nothing else; every
  // action, to the last, has a line; and a group's first line has its help.
  using Shift = PreviewBinding::Shift;
  std::set<PreviewAction> bound;
  std::set<std::tuple<PreviewKey, PreviewBinding::Shift, bool>> seen;
  std::span<const PreviewBinding> bindings = preview_bindings();
  ASSERT_FALSE(bindings.empty());
  ASSERT_NE(bindings.front().keys, nullptr);
  for (const PreviewBinding& b : bindings) {
    if (b.keys != nullptr) {
      ASSERT_NE(b.help, nullptr) << b.keys;
    }
    bound.insert(b.command.action);
    EXPECT_TRUE(seen.insert({b.key, b.shift, b.ctrl}).second) << int(b.key);
    for (bool shift : {false, true}) {
      if (b.shift != Shift::Either && (b.shift == Shift::Yes) != shift) continue;
      PreviewEvent event = key(b.key, shift);
      event.ctrl = b.ctrl;
      PreviewCommand command = command_for(event);
      SCOPED_TRACE(testing::Message() << "key " << int(b.key) << (shift ? " with shift" : ""));
      EXPECT_EQ(command.action, b.command.action);
      EXPECT_EQ(command.seconds, b.command.seconds);
      EXPECT_EQ(command.step, b.command.step);
      EXPECT_EQ(command.coarse, b.command.coarse);
    }
  }
  for (int a = int(PreviewAction::TogglePause); a <= int(kLastPreviewAction); ++a)
    EXPECT_TRUE(bound.count(PreviewAction(a))) << a;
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
  // Short cues (durations 1 0.25 1 0.3 1): from anywhere in one, the cue
  // before; a seek that landed a sample short of a cue is in that cue.
  const float short_cues[] = {0.0f, 1.0f, 1.25f, 2.25f, 2.55f, 3.55f};
  EXPECT_DOUBLE_EQ(previous_cue(short_cues, 1.25), 1.0);
  EXPECT_DOUBLE_EQ(previous_cue(short_cues, 1.2499999), 1.0);
  EXPECT_DOUBLE_EQ(previous_cue(short_cues, 1.49), 1.0);
  EXPECT_DOUBLE_EQ(previous_cue(short_cues, 1.1), 0.0);
  EXPECT_DOUBLE_EQ(previous_cue(short_cues, 2.4), 1.25);
  EXPECT_DOUBLE_EQ(previous_cue(short_cues, 3.0), 2.549999952316284);  // its own start
  const float same_time[] = {0.0f, 2.0f, 2.0f, 4.0f};
  EXPECT_DOUBLE_EQ(previous_cue(same_time, 4.1), 2.0);
  EXPECT_DOUBLE_EQ(previous_cue({}, 4.1), 0.0);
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

TEST(PreviewPanel, PositionTracksAndTheKeysHelp) {
  PanelState state;
  state.seconds = 7.0;
  state.row = 840;
  state.cue = 1;
  state.fps = 59.6;
  state.paused = true;
  state.built = true;
  state.tracks = {{"blue", 0.41, 0.35, true, true}, {"red", 0.0, std::nullopt, false, false}};
  state.typing = "0.7";
  state.message = "blue cue 1 ramps";
  std::vector<std::string> lines = panel_lines(state);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "7.000 s  row 840  cue 1  60 fps  paused");
  EXPECT_EQ(lines[1], "> blue\t0.41\tkey 0.35 ~");
  EXPECT_EQ(lines[2], "  red\t0");
  EXPECT_EQ(lines[3], "value: 0.7_   (Enter sets it, Escape drops it)");
  EXPECT_EQ(lines[4], "blue cue 1 ramps");
  EXPECT_EQ(lines[5], "");
  // Then one line for each group of the key table, and the wheel.
  size_t groups = 0;
  for (const PreviewBinding& b : preview_bindings()) groups += b.keys != nullptr;
  ASSERT_EQ(lines.size(), 6 + groups + 1);
  EXPECT_EQ(lines[6], "Space\tpause and resume");
  EXPECT_EQ(lines.back(), "wheel\tscrub 0.1 s a notch");
  // Before the first build there is only the time.
  PanelState none;
  none.seconds = 2.5;
  EXPECT_EQ(panel_lines(none)[0], "2.500 s  nothing has built yet");
}

TEST(PreviewPanel, ErrorLinesAreTheFirstOnes) {
  EXPECT_EQ(error_lines("a.frag:8: error: x\na.frag:9: error: y\n", 5),
            (std::vector<std::string>{"a.frag:8: error: x", "a.frag:9: error: y"}));
  EXPECT_EQ(error_lines("1\n2\n3\n4", 2), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(error_lines("one\n\n", 5), (std::vector<std::string>{"one"}));
  EXPECT_TRUE(error_lines("", 5).empty());
}

TEST(PreviewPanel, WarningLinesAreTheChildsWarningsOnly) {
  // Pack's warnings and the uniforms' come in the window's strip, in order;
  // a driver's log line or other talk does not.
  const std::string said =
      "mine.qzp:4: warning: key on track 'x', which nothing reads [unread-track]\n"
      "texture_loadFromMemoryPNG\n"
      "mine.qzp:9: warning: uniform_float 'radious': no active uniform of that name\r\n"
      ": warning: without a place\n"
      "shaders/a.frag:3: error: x";
  EXPECT_EQ(warning_lines(said),
            (std::vector<std::string>{
                "mine.qzp:4: warning: key on track 'x', which nothing reads [unread-track]",
                "mine.qzp:9: warning: uniform_float 'radious': no active uniform of that name"}));
  EXPECT_TRUE(warning_lines("").empty());
  EXPECT_TRUE(warning_lines("mine.qzp:3: error: x\n").empty());
}

TEST(PreviewOverlayText, WrappedToTheWindowAndPrintable) {
  EXPECT_EQ(wrap_lines({"abcdefghij", "", "x\x01y\tz\xc3"}, 4),
            (std::vector<std::string>{"abcd", "efgh", "ij", "", "x?y\t", "z?"}));
  // Eight characters at the least, however small the window.
  EXPECT_EQ(overlay_columns(10, 10), 8);
  EXPECT_EQ(overlay_columns(480, 360), 78);
  EXPECT_EQ(overlay_columns(1920, 1080), 158);  // twice as large from 600 pixels up
}

TEST(PreviewTracks, KeyedAndSampledTracksEachOnce) {
  ProjectModel project;
  // Symbols: 0 "blue", 1 "sync", 2 "red", 3 "syncInt", 4 "gain", 5 "other".
  const std::string_view names[] = {"blue", "sync", "red", "syncInt", "gain", "other"};
  project.symbols.text.clear();
  for (std::string_view name : names) {
    project.symbols.offsets.push_back(uint32_t(project.symbols.text.size()));
    project.symbols.text.insert(project.symbols.text.end(), name.begin(), name.end());
    project.symbols.text.push_back(0);
  }
  project.symbols.text.push_back(0);  // the guard
  project.timeline.insert(0, 0.0f, TimelineKey{});
  // sync(red) * syncInt(blue) + other(gain): only the first two sample.
  project.assets.push_back({7, {0x03, 0x00, 0x02, 0x03, 0x00, 0x01, 0xFD, 0x03, 0x00, 0x00, 0x03,
                                0x00, 0x03, 0xFD, 0x10, 0x03, 0x00, 0x04, 0x03, 0x00, 0x05, 0xFD,
                                0x13, 0xFF}});
  // A text and a record cut short of its call sample nothing.
  project.assets.push_back({8, {'s', 'y', 'n', 'c', '(', 'g', ')', 0}});
  project.assets.push_back({9, {0x03, 0x00, 0x04, 0x03, 0x00, 0x01}});
  EXPECT_EQ(tracks_read(project), (std::vector<uint16_t>{0, 2}));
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

TEST_F(PreviewWatch, ASaveOfTheSameSizeAndTimeCounts) {
  // Regression: a file system of whole seconds gave two saves of one size in
  // the same second the same stamp, and the second save was never seen.
  auto stamp = std::filesystem::last_write_time(path("b.txt"));
  write("b.txt", "TWO");
  std::filesystem::last_write_time(path("b.txt"), stamp);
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
