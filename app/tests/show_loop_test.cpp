// The frame loop against a scripted shell and a recording engine: what the
// engine sees each frame, how events end the show, and the order of the
// start-up and exit calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "app/show_loop.h"
#include "funcs/gl_table.h"
#include "funcs/gl_types.h"

namespace qz {
namespace {

// One ordered log shared by the fake shell, the fake engine and the fake GL.
std::vector<std::string>* g_log = nullptr;
struct ClearColour {
  float red, green, blue, alpha;
};
std::vector<ClearColour>* g_clear_colours = nullptr;

void QZ_GL_APIENTRY fake_clear_color(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  g_clear_colours->push_back({r, g, b, a});
  g_log->push_back("glClearColor");
}
void QZ_GL_APIENTRY fake_clear(GLbitfield mask) {
  g_log->push_back("glClear " + std::to_string(mask));
}
void* fake_resolver(const char* name) {
  if (std::strcmp(name, "glClearColor") == 0) return reinterpret_cast<void*>(&fake_clear_color);
  if (std::strcmp(name, "glClear") == 0) return reinterpret_cast<void*>(&fake_clear);
  return nullptr;
}

// Events are scripted per frame; a frame is counted by the swaps before it.
class FakeShell : public Shell {
 public:
  std::map<int, std::vector<ShellEvent>> events;   // frame -> events pending in it
  double factor = 1.0;
  // Like the real shell: the window's size arrives as the first resize.
  bool report_size_at_creation = true;
  double window_width = 1920.0, window_height = 1080.0;
  bool make_current_fails = false;
  WindowSettings window_settings;
  ContextSettings context_settings;
  int swaps = 0;
  int cursor_hidden = 0, cursor_shown = 0;

  void set_display_mode(int w, int h) override {
    log("set_display_mode " + std::to_string(w) + "x" + std::to_string(h));
  }
  void restore_display_mode() override { log("restore_display_mode"); }
  void hide_cursor() override { ++cursor_hidden; log("hide_cursor"); }
  void show_cursor() override { ++cursor_shown; log("show_cursor"); }
  void create_window(const WindowSettings& w, const ContextSettings& c) override {
    window_settings = w;
    context_settings = c;
    log("create_window");
    if (report_size_at_creation) {
      ShellEvent size{ShellEventKind::Resized, window_width, window_height};
      auto& first = events[0];
      first.insert(first.begin(), size);
    }
  }
  bool make_current(std::string& error) override {
    log("make_current");
    if (!make_current_fails) return true;
    error = "context lost in the fake";
    return false;
  }
  GlContextResolver gl_resolver() override { return fake_resolver; }
  bool poll_event(ShellEvent& event) override {
    auto& pending = events[swaps];
    if (pending.empty()) return false;
    event = pending.front();
    pending.erase(pending.begin());
    return true;
  }
  double hidpi_factor() override { log("hidpi_factor"); return factor; }
  bool swap_buffers() override { ++swaps; log("swap"); return true; }
  void close_event_loop() override { log("close_event_loop"); }
  void release_window() override { log("release_window"); }

 private:
  void log(std::string line) { g_log->push_back(std::move(line)); }
};

// Remembers the viewport that each tick saw; ends at tick `end_at` (1-based).
class FakeEngine : public ShowEngine {
 public:
  struct Viewport {
    float x, y, w, h;
    bool operator==(const Viewport&) const = default;
    friend void PrintTo(const Viewport& v, std::ostream* out) {
      *out << v.x << "," << v.y << " " << v.w << "x" << v.h;
    }
  };
  std::map<std::string, float> variables;
  std::vector<Viewport> seen;              // one per tick
  int end_at = 1000;
  int inits = 0;
  bool gl_ready_at_init = false;           // the set-up's GL calls find their entries

  void set_float(std::string_view name, float value) override {
    variables[std::string(name)] = value;
  }
  void run_init() override {
    ++inits;
    // The entries hold what resolve_gl answers with the shell's resolver in
    // place: the fakes, or on Windows (where only opengl32.dll is asked) its
    // exports.
    gl_ready_at_init = gl.glClearColor != nullptr && gl.glClear != nullptr &&
                       reinterpret_cast<void*>(gl.glClearColor) == resolve_gl("glClearColor") &&
                       reinterpret_cast<void*>(gl.glClear) == resolve_gl("glClear");
    g_log->push_back("run_init");
  }
  bool tick() override {
    seen.push_back({variables["viewport.x"], variables["viewport.y"], variables["viewport.w"],
                    variables["viewport.h"]});
    g_log->push_back("tick");
    return int(seen.size()) >= end_at;
  }
};

class ShowLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gl = GlTable{};
    g_log = &log;
    g_clear_colours = &clear_colours;
  }
  void TearDown() override {
    g_log = nullptr;
    g_clear_colours = nullptr;
  }
  int count(const std::string& line) const {
    int n = 0;
    for (const std::string& l : log) n += l == line;
    return n;
  }

  std::vector<std::string> log;
  std::vector<ClearColour> clear_colours;
  FakeShell shell;
  FakeEngine engine;
};

ShellEvent resize(double w, double h) { return {ShellEventKind::Resized, w, h}; }
ShellEvent key(bool escape) { return {ShellEventKind::Key, 0, 0, 0, escape}; }
ShellEvent character(char32_t c) { return {ShellEventKind::Character, 0, 0, c}; }
ShellEvent close_request() { return {ShellEventKind::CloseRequested}; }

bool shell_resolver_is_asked();

// The window's size, reported as the first resize, reaches the engine from
// the second frame as the drawable's size (the logical size times the HiDPI
// factor); a drawable that is not 16:9 shows the picture in proportion
// between black bars. A fullscreen show must draw at the drawable size, not
// into an 800x600 corner of the screen.
TEST_F(ShowLoopTest, TheDrawableSizeReachesTheEngineFromTheSecondFrameBetweenBars) {
  struct Case {
    const char* name;
    double logical_w, logical_h, factor;
    FakeEngine::Viewport want;
  };
  const Case cases[] = {
      {"plain display", 1920, 1080, 1.0, {0, 0, 1920, 1080}},
      {"HiDPI display", 960, 540, 2.0, {0, 0, 1920, 1080}},
      {"desktop kept its own mode", 1280, 720, 1.0, {0, 0, 1280, 720}},
      {"1280x1024 (5:4)", 1280, 1024, 1.0, {0, 152, 1280, 720}},
      {"1024x768 (4:3)", 1024, 768, 1.0, {0, 96, 1024, 576}},
      {"2560x1080 (21:9)", 2560, 1080, 1.0, {320, 0, 1920, 1080}},
      {"1366x768, 16:9 within a pixel, unchanged", 1366, 768, 1.0, {0, 0, 1366, 768}},
      {"HiDPI 4:3: bars at the drawable's size", 512, 384, 2.0, {0, 96, 1024, 576}},
  };
  bool observed = shell_resolver_is_asked();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeShell shell;
    FakeEngine engine;
    std::vector<ClearColour> colours;
    g_clear_colours = &colours;
    shell.window_width = c.logical_w;
    shell.window_height = c.logical_h;
    shell.factor = c.factor;
    engine.end_at = 3;
    run_show(shell, engine);
    ASSERT_EQ(engine.seen.size(), 3u);
    // The first frame, before the size is known, keeps the default.
    EXPECT_EQ(engine.seen[0], (FakeEngine::Viewport{0, 0, 800, 600}));
    EXPECT_EQ(engine.seen[1], c.want);
    EXPECT_EQ(engine.seen[2], c.want);
    // Bars are black; a 16:9 drawable keeps the backdrop.
    if (observed) {
      ASSERT_EQ(colours.size(), 3u);
      bool barred = c.want.w != c.logical_w * c.factor || c.want.h != c.logical_h * c.factor;
      EXPECT_EQ(colours[2].red == 0.0f && colours[2].green == 0.0f, barred);
    }
  }
}

TEST_F(ShowLoopTest, ShellWithoutResizeLeavesTheDefaultViewport) {
  shell.report_size_at_creation = false;
  engine.end_at = 4;
  run_show(shell, engine);
  ASSERT_EQ(engine.seen.size(), 4u);
  for (const auto& v : engine.seen) {
    EXPECT_EQ(v.w, 800.0f);
    EXPECT_EQ(v.h, 600.0f);
  }
  EXPECT_EQ(count("hidpi_factor"), 0);
}

TEST_F(ShowLoopTest, LastResizeOfAFrameWinsAndShowsFromTheNextFrame) {
  shell.report_size_at_creation = false;
  shell.factor = 1.5;
  shell.events[2] = {resize(100, 50), resize(640, 360), resize(1000, 500)};
  engine.end_at = 5;
  run_show(shell, engine);
  ASSERT_EQ(engine.seen.size(), 5u);
  // The frame that handled the resizes still publishes the old size. The
  // 1500x750 drawable (2:1) then shows the 16:9 picture between bars.
  EXPECT_EQ(engine.seen[2].w, 800.0f);
  EXPECT_EQ(engine.seen[3].w, 1333.0f);
  EXPECT_EQ(engine.seen[3].h, 750.0f);
  EXPECT_EQ(engine.seen[3].x, 83.0f);
  EXPECT_EQ(engine.seen[4].w, 1333.0f);
  EXPECT_EQ(count("hidpi_factor"), 1);
}

TEST_F(ShowLoopTest, EventsThatEndTheShowFinishTheirFrameAndTickNoMore) {
  struct Case {
    const char* name;
    std::vector<ShellEvent> frame_3;
    int want_ticks;                        // 1000 = the show was not ended
  };
  const Case cases[] = {
      {"Escape pressed and released ends once", {key(true), key(true)}, 4},
      {"Escape released alone (held since the start)", {key(true)}, 4},
      {"escape character", {character(0x1B)}, 4},
      {"close request", {close_request()}, 4},
      {"close request among resizes", {resize(10, 10), close_request(), resize(20, 20)}, 4},
      {"other keys and characters do nothing", {key(false), character('q'), ShellEvent{}}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeShell shell;
    FakeEngine engine;
    shell.events[3] = c.frame_3;
    engine.end_at = 10;
    run_show(shell, engine);
    EXPECT_EQ(int(engine.seen.size()), c.want_ticks);
    // The frame in which the request arrived is still presented.
    EXPECT_EQ(shell.swaps, c.want_ticks);
  }
}

TEST_F(ShowLoopTest, EndReportedByTheTickPresentsThatFrameThenExits) {
  engine.end_at = 5;
  run_show(shell, engine);
  EXPECT_EQ(engine.seen.size(), 5u);
  EXPECT_EQ(shell.swaps, 5);
  // After the last tick: its frame is swapped, then the exit sequence.
  std::vector<std::string> tail(log.end() - 6, log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"tick", "swap", "restore_display_mode", "show_cursor",
                                            "close_event_loop", "release_window"}));
}

// True where resolve_gl asks the shell's resolver, so the fake GL sees the
// loop's own calls. On Windows resolve_gl asks only opengl32.dll.
bool shell_resolver_is_asked() {
  set_context_resolver(fake_resolver);
  bool asked = resolve_gl("glClearColor") == reinterpret_cast<void*>(&fake_clear_color);
  set_context_resolver(nullptr);
  return asked;
}

TEST_F(ShowLoopTest, BackdropFollowsTheClockAndComesBeforeTheTick) {
  if (!shell_resolver_is_asked()) GTEST_SKIP() << "the backdrop's GL calls cannot be observed here";
  engine.end_at = 100;
  run_show(shell, engine);
  ASSERT_EQ(clear_colours.size(), 100u);
  // Frame 1 clears with sin(0.01); after 100 frames the clock is 1.0 within
  // float precision (red about 0.84).
  EXPECT_FLOAT_EQ(clear_colours[0].red, float(std::sin(double(0.01f))));
  EXPECT_NEAR(clear_colours[99].red, 0.841471, 1e-4);
  EXPECT_EQ(clear_colours[99].green, 0.1f);
  EXPECT_EQ(clear_colours[99].blue, 0.2f);
  EXPECT_EQ(clear_colours[99].alpha, 1.0f);
  EXPECT_EQ(count("glClear 16384"), 100);
  // Each frame: make current, clear colour, clear, tick, swap.
  auto first = std::find(log.begin(), log.end(), "glClearColor");
  ASSERT_GE(log.end() - first, 4);
  EXPECT_EQ(std::vector<std::string>(first - 1, first + 4),
            (std::vector<std::string>{"make_current", "glClearColor", "glClear 16384", "tick",
                                      "swap"}));
}

TEST_F(ShowLoopTest, StartUpAndExitCallTheShellInOrderWithTheShowSettings) {
  engine.end_at = 1;
  run_show(shell, engine);
  std::vector<std::string> head(log.begin(), log.begin() + 5);
  EXPECT_EQ(head, (std::vector<std::string>{"set_display_mode 1920x1080", "hide_cursor",
                                            "create_window", "make_current", "run_init"}));
  EXPECT_EQ(engine.inits, 1);
  EXPECT_TRUE(engine.gl_ready_at_init);
  EXPECT_EQ(shell.cursor_hidden, 1);
  EXPECT_EQ(shell.cursor_shown, 1);

  const WindowSettings& w = shell.window_settings;
  EXPECT_STREQ(w.title, "quenzel");
  EXPECT_EQ(w.width, 1920.0);
  EXPECT_EQ(w.height, 1080.0);
  EXPECT_TRUE(w.fullscreen);
  EXPECT_FALSE(w.decorations);
  const ContextSettings& c = shell.context_settings;
  EXPECT_EQ(c.major_version * 10 + c.minor_version, 43);
  EXPECT_TRUE(c.core_profile);
  EXPECT_EQ(c.depth_bits, 24);
  EXPECT_EQ(c.stencil_bits, 8);
  EXPECT_EQ(c.swap_interval, 1);
}

TEST_F(ShowLoopTest, FirstMakeCurrentFailureIsFatal) {
  shell.make_current_fails = true;
  AppState app;
  EXPECT_EXIT(open_show(app, shell, engine), ::testing::ExitedWithCode(1),
              "^context lost in the fake\n$");
}

TEST_F(ShowLoopTest, LaterMakeCurrentFailureIsIgnored) {
  AppState app;
  open_show(app, shell, engine);
  shell.make_current_fails = true;
  engine.end_at = 3;
  while (run_frame(app, shell, engine)) {
  }
  EXPECT_EQ(engine.seen.size(), 3u);
}

}  // namespace
}  // namespace qz
