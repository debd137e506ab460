// The Win32 shell on a real display: the window it makes, the 4.3 core
// context, how window messages reach the frame loop, and the cursor counter
// and display mode given back at the end.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/shell.h"

namespace qz {
namespace {

std::vector<ShellEvent> drain(Shell& shell) {
  std::vector<ShellEvent> events;
  ShellEvent event;
  while (shell.poll_event(event)) events.push_back(event);
  return events;
}

// This process's show window (the other test programs may have theirs open).
HWND show_window() {
  for (HWND w = FindWindowExW(nullptr, nullptr, L"quenzel", L"quenzel"); w != nullptr;
       w = FindWindowExW(nullptr, w, L"quenzel", L"quenzel")) {
    DWORD process = 0;
    GetWindowThreadProcessId(w, &process);
    if (process == GetCurrentProcessId()) return w;
  }
  return nullptr;
}

class ShellWin32Test : public ::testing::Test {
 protected:
  // Under Wine a window needs an X display; Windows always has a desktop.
  void SetUp() override {
    bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    if (wine && std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display for Wine";
  }

  std::unique_ptr<Shell> open_window(bool fullscreen, double width, double height) {
    auto shell = open_show_shell();
    WindowSettings window;
    window.fullscreen = fullscreen;
    window.width = width;
    window.height = height;
    shell->create_window(window, ContextSettings{});
    return shell;
  }
};

TEST_F(ShellWin32Test, FullscreenWindowCoversTheFirstMonitorAndReportsItsSize) {
  auto shell = open_window(true, 1920, 1080);
  HWND window = show_window();
  ASSERT_NE(window, nullptr);
  // Undecorated: a popup without caption or border.
  LONG style = GetWindowLongW(window, GWL_STYLE);
  EXPECT_EQ(style & WS_CAPTION, 0);
  EXPECT_EQ(style & WS_THICKFRAME, 0);
  EXPECT_NE(style & WS_POPUP, 0);
  HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONULL);
  ASSERT_NE(monitor, nullptr);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoW(monitor, &info));
  RECT rect{};
  GetWindowRect(window, &rect);
  EXPECT_TRUE(EqualRect(&rect, &info.rcMonitor));

  // The first event is the size, in logical units, so the loop's first
  // frames are not drawn into an 800x600 corner; any later one agrees.
  std::vector<ShellEvent> events = drain(*shell);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].kind, ShellEventKind::Resized);
  double factor = shell->hidpi_factor();
  EXPECT_GT(factor, 0.0);
  for (const ShellEvent& e : events) {
    if (e.kind != ShellEventKind::Resized) continue;
    EXPECT_DOUBLE_EQ(e.width * factor, double(info.rcMonitor.right - info.rcMonitor.left));
    EXPECT_DOUBLE_EQ(e.height * factor, double(info.rcMonitor.bottom - info.rcMonitor.top));
  }
  shell->close_event_loop();
  shell->release_window();
  EXPECT_EQ(show_window(), nullptr);
}

TEST_F(ShellWin32Test, ContextIsCurrentOpenGl43Core) {
  auto shell = open_window(true, 1920, 1080);
  std::string error;
  ASSERT_TRUE(shell->make_current(error)) << error;
  using GetIntegerv = void(WINAPI*)(uint32_t, int32_t*);
  HMODULE library = LoadLibraryW(L"opengl32.dll");
  auto get_integer = reinterpret_cast<GetIntegerv>(
      reinterpret_cast<void*>(GetProcAddress(library, "glGetIntegerv")));
  ASSERT_NE(get_integer, nullptr);
  int32_t major = 0, minor = 0, profile = 0, double_buffered = 0;
  get_integer(0x821B, &major);             // GL_MAJOR_VERSION
  get_integer(0x821C, &minor);             // GL_MINOR_VERSION
  get_integer(0x9126, &profile);           // GL_CONTEXT_PROFILE_MASK
  get_integer(0x0C32, &double_buffered);   // GL_DOUBLEBUFFER
  EXPECT_GE(major * 10 + minor, 43);
  EXPECT_EQ(profile & 1, 1);               // core
  EXPECT_EQ(double_buffered, 1);
  // Beyond OpenGL 1.1: only the context's own lookup has it.
  EXPECT_NE(shell->gl_resolver()("glCreateProgram"), nullptr);
  EXPECT_TRUE(shell->swap_buffers());
  shell->release_window();
}

TEST_F(ShellWin32Test, WindowMessagesAsTheFrameLoopReadsThem) {
  auto shell = open_window(false, 320, 200);
  drain(*shell);
  HWND window = show_window();
  ASSERT_NE(window, nullptr);
  PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
  PostMessageW(window, WM_KEYUP, VK_ESCAPE, 0);
  PostMessageW(window, WM_KEYDOWN, 'A', 0);
  PostMessageW(window, WM_CHAR, 0x1B, 0);
  PostMessageW(window, WM_CHAR, 0xE9, 0);          // U+00E9
  PostMessageW(window, WM_CHAR, 0xD83D, 0);        // U+1F600 as a surrogate pair
  PostMessageW(window, WM_CHAR, 0xDE00, 0);
  PostMessageW(window, WM_CLOSE, 0, 0);

  // Translating the key messages adds characters behind these; only the
  // posted ones, in their order, are looked at.
  std::vector<ShellEvent> got = drain(*shell);
  ASSERT_GE(got.size(), 7u);
  EXPECT_EQ(got[0].kind, ShellEventKind::Key);
  EXPECT_TRUE(got[0].escape);
  EXPECT_EQ(got[1].kind, ShellEventKind::Key);
  EXPECT_TRUE(got[1].escape);
  EXPECT_EQ(got[2].kind, ShellEventKind::Key);
  EXPECT_FALSE(got[2].escape);
  EXPECT_EQ(got[3].kind, ShellEventKind::Character);
  EXPECT_EQ(got[3].character, U'\x1b');
  EXPECT_EQ(got[4].character, U'\u00e9');
  EXPECT_EQ(got[5].character, U'\U0001F600');
  EXPECT_EQ(got[6].kind, ShellEventKind::CloseRequested);
  // A close request leaves the window to the exit sequence.
  EXPECT_NE(show_window(), nullptr);

  // Once the event loop is closed nothing more is handed over.
  PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
  shell->close_event_loop();
  ShellEvent event;
  EXPECT_FALSE(shell->poll_event(event));
  shell->release_window();
}

// The cursor's display counter (ShowCursor answers the counter after its change).
int cursor_counter() {
  int raised = ShowCursor(TRUE);
  ShowCursor(FALSE);
  return raised - 1;
}

TEST_F(ShellWin32Test, CursorAndDisplayModeAreGivenBack) {
  DEVMODEA before{};
  before.dmSize = sizeof before;
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &before));
  int counter = cursor_counter();
  auto shell = open_show_shell();
  shell->set_display_mode(kDisplayWidth, kDisplayHeight);
  shell->hide_cursor();
  EXPECT_EQ(cursor_counter(), counter - 1);
  shell->show_cursor();
  EXPECT_EQ(cursor_counter(), counter);
  shell->restore_display_mode();
  DEVMODEA after{};
  after.dmSize = sizeof after;
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &after));
  EXPECT_EQ(after.dmPelsWidth, before.dmPelsWidth);
  EXPECT_EQ(after.dmPelsHeight, before.dmPelsHeight);
}

}  // namespace
}  // namespace qz
