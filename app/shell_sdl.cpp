// The window shell and GL context creator on SDL2: display mode, cursor, one
// fullscreen window with its GL context, events, swaps. The only file of the
// show that includes SDL's video headers.
#include "app/shell_sdl.h"

#include <SDL.h>

#include <cstdint>
#include <string>

#include "common/fatal.h"

namespace qz {
namespace {

[[noreturn]] void fatal_sdl() { fatal(SDL_GetError()); }

// The context the show asks SDL for before the window exists.
void request_context(const ContextSettings& c) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                      c.core_profile ? SDL_GL_CONTEXT_PROFILE_CORE
                                     : SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, c.major_version);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, c.minor_version);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, c.debug ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_RELEASE_BEHAVIOR, SDL_GL_CONTEXT_RELEASE_BEHAVIOR_FLUSH);
  SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, c.accelerated ? 1 : 0);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, c.colour_bits / 3);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, c.colour_bits / 3);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, c.colour_bits / 3);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, c.alpha_bits);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, c.depth_bits);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, c.stencil_bits);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, c.samples > 0 ? 1 : 0);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, c.samples);
  SDL_GL_SetAttribute(SDL_GL_FRAMEBUFFER_SRGB_CAPABLE, c.srgb ? 1 : 0);
  SDL_GL_SetAttribute(SDL_GL_STEREO, c.stereo ? 1 : 0);
  // Double buffering is left at SDL's own default.
}

// The first code point of a UTF-8 text (SDL's text input), or 0.
char32_t first_code_point(const char* text) {
  auto byte = [&](int i) { return char32_t(static_cast<unsigned char>(text[i])); };
  char32_t b0 = byte(0);
  if (b0 < 0x80) return b0;
  if ((b0 & 0xE0) == 0xC0 && byte(1) != 0) return ((b0 & 0x1F) << 6) | (byte(1) & 0x3F);
  if ((b0 & 0xF0) == 0xE0 && byte(1) != 0 && byte(2) != 0)
    return ((b0 & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
  return 0;  // longer sequences are never the escape character
}

// SDL's event as the frame loop reads it.
ShellEvent translate(const SDL_Event& e) {
  ShellEvent out;
  switch (e.type) {
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        out.kind = ShellEventKind::Resized;
        out.width = e.window.data1;
        out.height = e.window.data2;
      } else if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
        out.kind = ShellEventKind::CloseRequested;
      }
      break;
    case SDL_QUIT:
      // SDL turns SIGINT and SIGTERM into this; it must end the show too.
      out.kind = ShellEventKind::CloseRequested;
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      out.kind = ShellEventKind::Key;
      out.escape = e.key.keysym.sym == SDLK_ESCAPE;
      break;
    case SDL_TEXTINPUT:
      out.kind = ShellEventKind::Character;
      out.character = first_code_point(e.text.text);
      break;
    default:
      break;
  }
  return out;
}

class SdlShell : public Shell {
 public:
  ~SdlShell() override { release_window(); }

  void set_display_mode(int width, int height) override {
    // SDL switches the mode when the fullscreen window appears and gives the
    // desktop mode back when the window goes (or the process ends).
    // Only the exact size is switched to; a display without it keeps its
    // desktop mode, and the show fills the screen at that size.
    SDL_DisplayMode want{};
    want.w = width;
    want.h = height;
    has_mode_ = SDL_GetNumVideoDisplays() > 0 &&
                SDL_GetClosestDisplayMode(0, &want, &mode_) != nullptr && mode_.w == width &&
                mode_.h == height;
  }

  void restore_display_mode() override {
    if (window_ != nullptr) SDL_SetWindowFullscreen(window_, 0);
  }

  void hide_cursor() override { SDL_ShowCursor(SDL_DISABLE); }
  void show_cursor() override { SDL_ShowCursor(SDL_ENABLE); }

  void create_window(const WindowSettings& w, const ContextSettings& c) override {
    request_context(c);
    window_ = SDL_CreateWindow(w.title, SDL_WINDOWPOS_CENTERED_DISPLAY(0),
                               SDL_WINDOWPOS_CENTERED_DISPLAY(0), int(w.width), int(w.height),
                               window_flags(w));
    if (window_ == nullptr) fatal_sdl();
    if (has_mode_ && w.fullscreen) SDL_SetWindowDisplayMode(window_, &mode_);
    SDL_SetWindowMaximumSize(window_, int(w.max_width), int(w.max_height));
    context_ = SDL_GL_CreateContext(window_);
    if (context_ == nullptr) fatal_sdl();
    // A driver that refuses vertical sync (Xvfb does) still runs the show.
    SDL_GL_SetSwapInterval(c.swap_interval);
    // SDL reports no size when a window is created: report it now, so the
    // show does not draw its first seconds into an 800x600 corner.
    report_size_ = true;
  }

  bool make_current(std::string& error) override {
    if (SDL_GL_MakeCurrent(window_, context_) == 0) return true;
    error = SDL_GetError();
    return false;
  }

  GlContextResolver gl_resolver() override { return SDL_GL_GetProcAddress; }

  bool poll_event(ShellEvent& event) override {
    if (closed_) return false;
    if (report_size_) {
      report_size_ = false;
      event = ShellEvent{};
      event.kind = ShellEventKind::Resized;
      int width = 0, height = 0;
      SDL_GetWindowSize(window_, &width, &height);
      event.width = width;
      event.height = height;
      return true;
    }
    SDL_Event e;
    if (SDL_PollEvent(&e) == 0) return false;
    event = translate(e);
    return true;
  }

  double hidpi_factor() override {
    int window_w = 0, window_h = 0, drawable_w = 0, drawable_h = 0;
    SDL_GetWindowSize(window_, &window_w, &window_h);
    SDL_GL_GetDrawableSize(window_, &drawable_w, &drawable_h);
    if (window_w <= 0 || drawable_w <= 0) return 1.0;
    return double(drawable_w) / double(window_w);
  }

  bool swap_buffers() override {
    SDL_GL_SwapWindow(window_);
    return true;  // SDL2 reports no swap errors
  }

  void close_event_loop() override { closed_ = true; }

  void release_window() override {
    if (context_ != nullptr) SDL_GL_DeleteContext(context_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    context_ = nullptr;
    window_ = nullptr;
    if (sdl_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    sdl_started_ = false;
  }

  bool start() {
    sdl_started_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    return sdl_started_;
  }

 private:
  Uint32 window_flags(const WindowSettings& w) const {
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (!w.decorations) flags |= SDL_WINDOW_BORDERLESS;
    if (w.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (w.maximized) flags |= SDL_WINDOW_MAXIMIZED;
    if (w.always_on_top) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    flags |= w.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    // Fullscreen in the 1920x1080 mode; without such a mode, fullscreen at the
    // desktop's resolution; without a display, a window.
    bool has_display = SDL_GetNumVideoDisplays() > 0;
    if (w.fullscreen && has_display)
      flags |= has_mode_ ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
    return flags;
  }

  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  SDL_DisplayMode mode_{};                 // the closest mode to the show's, on display 0
  bool has_mode_ = false;
  bool report_size_ = false;               // the creation size is still to be reported
  bool closed_ = false;
  bool sdl_started_ = false;
};

}  // namespace

std::unique_ptr<Shell> open_sdl_shell() {
  auto shell = std::make_unique<SdlShell>();
  if (!shell->start()) fatal_sdl();
  return shell;
}

std::unique_ptr<Shell> open_show_shell() { return open_sdl_shell(); }

}  // namespace qz
