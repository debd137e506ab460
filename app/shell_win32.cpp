// The window shell on Win32: display mode, cursor, one undecorated
// fullscreen window on the first monitor with its WGL context, and the
// window's messages as the frame loop's events. Messages are pumped on the
// main thread, inside the poll, so the window, its context and its events
// all belong to the one thread that draws.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "app/gl_context_wgl.h"
#include "app/shell.h"
#include "app/win32_window.h"
#include "common/fatal.h"
#include "common/message_text.h"

namespace qz {
namespace {

constexpr wchar_t kWindowClass[] = L"quenzel";
constexpr double kBaseDpi = 96.0;          // the DPI at which one logical unit is one pixel

// Per-monitor DPI awareness, so the window's pixels are the screen's pixels.
// The calls are looked up, as older systems lack the newer ones.
void become_dpi_aware() {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  using SetContextFn = BOOL(WINAPI*)(HANDLE);
  using SetAwareFn = BOOL(WINAPI*)();
  auto set_context = reinterpret_cast<SetContextFn>(
      reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 is the handle value -4.
  if (set_context != nullptr && set_context(reinterpret_cast<HANDLE>(intptr_t(-4)))) return;
  auto set_aware = reinterpret_cast<SetAwareFn>(
      reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDPIAware")));
  if (set_aware != nullptr) set_aware();
}

// The window's DPI over 96; the system's where GetDpiForWindow is missing.
double dpi_factor(HWND window) {
  using GetDpiFn = UINT(WINAPI*)(HWND);
  const auto get_dpi = reinterpret_cast<GetDpiFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  UINT dpi = 0;
  if (get_dpi != nullptr && window != nullptr) dpi = get_dpi(window);
  if (dpi == 0) {
    HDC screen = GetDC(nullptr);
    dpi = UINT(GetDeviceCaps(screen, LOGPIXELSX));
    ReleaseDC(nullptr, screen);
  }
  return dpi > 0 ? dpi / kBaseDpi : 1.0;
}

// "WHAT (error N)", N the calling thread's last error.
[[noreturn]] void fatal_with_last_error(const char* what) {
  MessageText text;
  fatal(text.add(what).add(" (error ").add(GetLastError()).add(")").view());
}

BOOL CALLBACK keep_first_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM found) {
  *reinterpret_cast<HMONITOR*>(found) = monitor;
  return FALSE;  // the first one is all the show wants
}

// The first monitor in the system's order, or null when there is none.
HMONITOR first_monitor() {
  HMONITOR monitor = nullptr;
  EnumDisplayMonitors(nullptr, nullptr, keep_first_monitor, reinterpret_cast<LPARAM>(&monitor));
  return monitor;
}

class Win32Shell : public Shell {
 public:
  ~Win32Shell() override { release_window(); }

  void set_display_mode(int width, int height) override {
    // Only the size is asked for; depth, refresh and orientation stay. A
    // refused mode is not looked at: the desktop's resolution serves.
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    mode.dmPelsWidth = DWORD(width);
    mode.dmPelsHeight = DWORD(height);
    ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN);
  }
  void restore_display_mode() override { ChangeDisplaySettingsA(nullptr, 0); }
  void hide_cursor() override { ShowCursor(FALSE); }
  void show_cursor() override { ShowCursor(TRUE); }

  void create_window(const WindowSettings& w, const ContextSettings& c) override {
    settings_ = w;
    RECT area = window_area(w);
    DWORD ex_style = w.always_on_top ? WS_EX_TOPMOST : 0;
    window_ = CreateWindowExW(ex_style, kWindowClass, L"quenzel", WS_POPUP, area.left, area.top,
                              area.right - area.left, area.bottom - area.top, nullptr, nullptr,
                              GetModuleHandleW(nullptr), this);
    if (window_ == nullptr) fatal_with_last_error("the window could not be created");
    std::string error;
    if (!create_wgl_context(window_, c, wgl_, error)) fatal(error);
    if (w.visible) {
      ShowWindow(window_, SW_SHOW);
      SetForegroundWindow(window_);
      SetFocus(window_);
    }
    // The size as the first resize, so the show draws at the window's size
    // from its first frames on, not into an 800x600 corner.
    queue_resize();
  }

  bool make_current(std::string& error) override { return make_wgl_current(wgl_, error); }

  GlContextResolver gl_resolver() override { return wgl_function; }

  bool poll_event(ShellEvent& event) override {
    if (closed_) return false;
    MSG message;
    while (next_event_ == events_.size() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (next_event_ == events_.size()) return false;
    event = events_[next_event_++];
    if (next_event_ == events_.size()) {
      events_.clear();   // all handed over: the queue starts again at the front
      next_event_ = 0;
    }
    return true;
  }

  double hidpi_factor() override { return dpi_factor(window_); }

  bool swap_buffers() override { return swap_wgl_buffers(wgl_); }

  void close_event_loop() override { closed_ = true; }

  void release_window() override {
    release_wgl_context(wgl_);
    if (window_ != nullptr) DestroyWindow(window_);
    window_ = nullptr;
  }

  bool start() {
    become_dpi_aware();
    return register_owner_window_class<Win32Shell>(kWindowClass);
  }

 private:
  // Fullscreen: the whole first monitor, in the mode just set. Without a
  // monitor: a window of the requested size, scaled to the system's DPI.
  RECT window_area(const WindowSettings& w) {
    HMONITOR monitor = w.fullscreen ? first_monitor() : nullptr;
    fullscreen_ = monitor != nullptr;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (fullscreen_ && GetMonitorInfoW(monitor, &info)) return info.rcMonitor;
    fullscreen_ = false;
    double factor = dpi_factor(nullptr);
    return RECT{0, 0, LONG(w.width * factor), LONG(w.height * factor)};
  }

  void queue_resize() {
    RECT client{};
    GetClientRect(window_, &client);
    double factor = dpi_factor(window_);
    ShellEvent event;
    event.kind = ShellEventKind::Resized;
    event.width = (client.right - client.left) / factor;
    event.height = (client.bottom - client.top) / factor;
    events_.push_back(event);
  }

  void queue(ShellEventKind kind) {
    ShellEvent event;
    event.kind = kind;
    events_.push_back(event);
  }

  void queue_character(WPARAM unit) {
    // UTF-16 from WM_CHAR: a surrogate pair arrives as two messages.
    char32_t code = char32_t(unit);
    if (code >= 0xD800 && code < 0xDC00) {
      high_surrogate_ = code;
      return;
    }
    if (code >= 0xDC00 && code < 0xE000) {
      code = high_surrogate_ != 0 ? 0x10000 + ((high_surrogate_ - 0xD800) << 10) + (code - 0xDC00)
                                  : 0xFFFD;
    }
    high_surrogate_ = 0;
    ShellEvent event;
    event.kind = ShellEventKind::Character;
    event.character = code;
    events_.push_back(event);
  }

  void queue_key(WPARAM virtual_key) {
    ShellEvent event;
    event.kind = ShellEventKind::Key;
    event.escape = virtual_key == VK_ESCAPE;
    events_.push_back(event);
  }

  // Windowed, the maximum size holds; fullscreen, the monitor decides.
  void limit_size(MINMAXINFO& limits) {
    if (fullscreen_) return;
    double factor = dpi_factor(window_);
    limits.ptMaxTrackSize.x = LONG(settings_.max_width * factor);
    limits.ptMaxTrackSize.y = LONG(settings_.max_height * factor);
  }

  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      case WM_SIZE:
        if (wparam != SIZE_MINIMIZED) queue_resize();
        return 0;
      case WM_CLOSE:
        // The loop ends the show; the window goes with the exit sequence.
        queue(ShellEventKind::CloseRequested);
        return 0;
      case WM_KEYDOWN:
      case WM_KEYUP:
      case WM_SYSKEYDOWN:
      case WM_SYSKEYUP:
        queue_key(wparam);
        break;  // Alt+F4 still reaches DefWindowProc, which asks to close
      case WM_CHAR:
        queue_character(wparam);
        return 0;
      case WM_DPICHANGED: {
        const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      case WM_GETMINMAXINFO:
        limit_size(*reinterpret_cast<MINMAXINFO*>(lparam));
        return 0;
      case WM_ERASEBKGND:
        return 1;  // GL paints every pixel; no flash of the class brush
      default:
        break;
    }
    return DefWindowProcW(window_, message, wparam, lparam);
  }

  friend LRESULT CALLBACK owner_window_procedure<Win32Shell>(HWND, UINT, WPARAM, LPARAM);

  HWND window_ = nullptr;
  WglContext wgl_;
  WindowSettings settings_;
  bool fullscreen_ = false;                // on a monitor, filling it
  bool closed_ = false;
  char32_t high_surrogate_ = 0;            // first half of a pending surrogate pair
  // Translated events; those from next_event_ on are not yet polled. A
  // vector emptied whenever the poll catches up needs less code than a deque.
  std::vector<ShellEvent> events_;
  size_t next_event_ = 0;
};

}  // namespace

std::unique_ptr<Shell> open_show_shell() {
  auto shell = std::make_unique<Win32Shell>();
  if (!shell->start()) fatal_with_last_error("the window class could not be registered");
  return shell;
}

}  // namespace qz
