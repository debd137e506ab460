// The SDL shell on SDL's off-screen video driver (a real window and GL
// context, no display): the size reported at creation, and how SDL's events
// reach the frame loop.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "app/tests/gl_driver_leaks.h"
#include "app/shell_sdl.h"

namespace qz {
namespace {

std::vector<ShellEvent> drain(Shell& shell) {
  std::vector<ShellEvent> events;
  ShellEvent event;
  while (shell.poll_event(event)) events.push_back(event);
  return events;
}

std::unique_ptr<Shell> open_window(bool fullscreen, double width, double height) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  auto shell = open_sdl_shell();
  WindowSettings window;
  window.fullscreen = fullscreen;
  window.width = width;
  window.height = height;
  shell->set_display_mode(kDisplayWidth, kDisplayHeight);
  shell->create_window(window, ContextSettings{});
  return shell;
}

TEST(ShellSdlTest, WindowSizeIsTheFirstEventAfterCreation) {
  // SDL itself reports no size for a new window; without the shell's own
  // report the show would publish 800x600 for its whole run.
  auto shell = open_window(false, 640, 360);
  std::vector<ShellEvent> events = drain(*shell);
  int resizes = 0;
  for (const ShellEvent& e : events) resizes += e.kind == ShellEventKind::Resized;
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].kind, ShellEventKind::Resized);
  EXPECT_EQ(events[0].width, 640.0);
  EXPECT_EQ(events[0].height, 360.0);
  EXPECT_EQ(resizes, 1);
  EXPECT_EQ(shell->hidpi_factor(), 1.0);
  shell->close_event_loop();
  shell->release_window();
}

TEST(ShellSdlTest, ContextIsCurrentOpenGl4Core) {
  auto shell = open_window(true, 1920, 1080);
  std::string error;
  ASSERT_TRUE(shell->make_current(error)) << error;
  using GetIntegerv = void (*)(uint32_t, int32_t*);
  auto get_integer = reinterpret_cast<GetIntegerv>(shell->gl_resolver()("glGetIntegerv"));
  ASSERT_NE(get_integer, nullptr);
  int32_t major = 0, minor = 0, profile = 0;
  get_integer(0x821B, &major);             // GL_MAJOR_VERSION
  get_integer(0x821C, &minor);             // GL_MINOR_VERSION
  get_integer(0x9126, &profile);           // GL_CONTEXT_PROFILE_MASK
  EXPECT_GE(major * 10 + minor, 43);
  EXPECT_EQ(profile & 1, 1);               // core
  EXPECT_TRUE(shell->swap_buffers());
  shell->release_window();
}

TEST(ShellSdlTest, SdlEventsAsTheFrameLoopReadsThem) {
  auto shell = open_window(false, 320, 200);
  drain(*shell);
  auto push_key = [](Uint32 type, SDL_Keycode key) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = key;
    SDL_PushEvent(&e);
  };
  auto push_text = [](const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, text, sizeof e.text.text);
    SDL_PushEvent(&e);
  };
  push_key(SDL_KEYDOWN, SDLK_ESCAPE);
  push_key(SDL_KEYUP, SDLK_ESCAPE);
  push_key(SDL_KEYDOWN, SDLK_a);
  push_text("\x1b");
  push_text("\xc3\xa9");                   // U+00E9
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_PushEvent(&close);
  SDL_Event quit{};
  quit.type = SDL_QUIT;                    // also what SIGINT and SIGTERM become
  SDL_PushEvent(&quit);
  SDL_Event resized{};
  resized.type = SDL_WINDOWEVENT;
  resized.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
  resized.window.data1 = 1280;
  resized.window.data2 = 720;
  SDL_PushEvent(&resized);

  std::vector<ShellEvent> got = drain(*shell);
  ASSERT_EQ(got.size(), 8u);
  EXPECT_EQ(got[0].kind, ShellEventKind::Key);
  EXPECT_TRUE(got[0].escape);
  EXPECT_EQ(got[1].kind, ShellEventKind::Key);
  EXPECT_TRUE(got[1].escape);
  EXPECT_EQ(got[2].kind, ShellEventKind::Key);
  EXPECT_FALSE(got[2].escape);
  EXPECT_EQ(got[3].kind, ShellEventKind::Character);
  EXPECT_EQ(got[3].character, U'\x1b');
  EXPECT_EQ(got[4].character, U'\u00e9');
  EXPECT_EQ(got[5].kind, ShellEventKind::CloseRequested);
  EXPECT_EQ(got[6].kind, ShellEventKind::CloseRequested);
  EXPECT_EQ(got[7].kind, ShellEventKind::Resized);
  EXPECT_EQ(got[7].width, 1280.0);
  EXPECT_EQ(got[7].height, 720.0);

  // Once the event loop is closed nothing more is handed over.
  push_key(SDL_KEYDOWN, SDLK_ESCAPE);
  shell->close_event_loop();
  EXPECT_TRUE(drain(*shell).empty());
  shell->release_window();
}

}  // namespace
}  // namespace qz
