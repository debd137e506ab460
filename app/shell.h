// The window shell and GL context creator as the frame loop sees them. The
// show's implementations are shell_sdl.cpp and shell_win32.cpp; tests drive
// the loop with a fake.
#pragma once

#include <memory>
#include <string>

#include "app/show_settings.h"

namespace qz {

enum class ShellEventKind : uint8_t {
  Resized,                                 // the window's logical size changed
  CloseRequested,                          // the user or the system asks the window to close
  Character,                               // a character was typed
  Key,                                     // a key went down or up
  Other,                                   // anything else: dropped by the loop
};

struct ShellEvent {
  ShellEventKind kind = ShellEventKind::Other;
  double width = 0.0;                      // Resized: logical width, before the HiDPI factor
  double height = 0.0;                     // Resized: logical height
  char32_t character = 0;                  // Character: the code point
  bool escape = false;                     // Key: the key is Escape (press or release)
};

// How a GL context creator finds a function of its context, or null.
using GlContextResolver = void* (*)(const char* name);

class Shell {
 public:
  virtual ~Shell() = default;

  // Display mode and cursor for the time of the show. A refused mode is not
  // an error: the show then runs at the desktop's resolution.
  virtual void set_display_mode(int width, int height) = 0;
  virtual void restore_display_mode() = 0;
  virtual void hide_cursor() = 0;
  virtual void show_cursor() = 0;

  // Creates the window and its GL context together on the first monitor
  // (windowed when there is none). Failure is a fatal stop with the
  // facility's error text. The window's size is then reported once as a
  // Resized event, so the show draws at the drawable size from the start.
  virtual void create_window(const WindowSettings& window, const ContextSettings& context) = 0;

  // Makes the context current on the calling thread; on failure `error`
  // holds the facility's text.
  virtual bool make_current(std::string& error) = 0;

  // The context creator's own lookup of GL functions.
  virtual GlContextResolver gl_resolver() = 0;

  // Hands over one pending event without waiting; false when none is left.
  virtual bool poll_event(ShellEvent& event) = 0;

  // Drawable size over logical window size; always positive.
  virtual double hidpi_factor() = 0;

  // Presents the frame; false when the facility reports an error.
  virtual bool swap_buffers() = 0;

  // Stops event delivery, then gives back the window and its context.
  virtual void close_event_loop() = 0;
  virtual void release_window() = 0;
};

// Starts the show's window shell of this platform (its event loop); failure
// is a fatal stop.
std::unique_ptr<Shell> open_show_shell();

}  // namespace qz
