// The show's main-thread sequence after the music and the engine exist.
#include "app/show_loop.h"

#include <cmath>
#include <string>

#include "app/backdrop.h"
#include "common/fatal.h"
#include "espresso/variable_table.h"
#include "funcs/gl_table.h"

namespace qz {
namespace {

constexpr char32_t kEscapeCharacter = 0x1B;

// Takes every pending event without waiting.
FrameEvents take_events(Shell& shell) {
  FrameEvents frame;
  ShellEvent event;
  while (shell.poll_event(event)) handle_event(frame, event);
  return frame;
}

// Black, for the bars beside or above and below the picture.
void clear_bars() {
  gl.glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  gl.glClear(kGlColorBufferBit);
}

}  // namespace

PictureArea picture_area(double width, double height) {
  // Within a pixel of 16:9 (1366x768 too) the picture fills the drawable.
  double fit_width = std::round(height * kDisplayWidth / kDisplayHeight);
  double fit_height = std::round(width * kDisplayHeight / kDisplayWidth);
  if (std::abs(fit_width - width) <= 1.0 || std::abs(fit_height - height) <= 1.0)
    return {0.0, 0.0, width, height, false};
  if (fit_width < width) return {std::floor((width - fit_width) / 2), 0.0, fit_width, height, true};
  return {0.0, std::floor((height - fit_height) / 2), width, fit_height, true};
}

void handle_event(FrameEvents& frame, const ShellEvent& event) {
  switch (event.kind) {
    case ShellEventKind::Resized:
      // Several in one frame: the last one wins.
      frame.resized = true;
      frame.pending_width = event.width;
      frame.pending_height = event.height;
      break;
    case ShellEventKind::CloseRequested:
      frame.close_requested = true;
      break;
    case ShellEventKind::Character:
      if (event.character == kEscapeCharacter) frame.close_requested = true;
      break;
    case ShellEventKind::Key:
      // Press and release both count: a key held since before the start
      // still ends the show when it is let go.
      if (event.escape) frame.close_requested = true;
      break;
    case ShellEventKind::Other:
      break;
  }
}

void open_window(AppState& app, Shell& shell) {
  // 1. The temporary display mode, and no cursor over the show.
  shell.set_display_mode(kDisplayWidth, kDisplayHeight);
  shell.hide_cursor();
  // 2. The fullscreen window with its 4.3 core context; the shell reports its
  //    size as a first resize, which the second frame publishes.
  shell.create_window(WindowSettings{}, ContextSettings{});
  app.running = true;
  // 3. Without a current context nothing can be drawn: fatal.
  std::string error;
  if (!shell.make_current(error)) fatal(error);
}

void start_engine(GlContextResolver resolver, ShowEngine& engine) {
  // Every GL call of the show goes through the table, so it is filled once,
  // with the context current, before the engine's set-up issues any call.
  set_context_resolver(resolver);
  fill_gl_table(resolve_gl);
  // The program's one-time set-up: it creates framebuffers, textures,
  // shaders and the quad.
  engine.run_init();
}

void open_show(AppState& app, Shell& shell, ShowEngine& engine) {
  open_window(app, shell);
  start_engine(shell.gl_resolver(), engine);
}

bool run_frame(AppState& app, Shell& shell, ShowEngine& engine) {
  // 1. A close request of the previous frame ends the loop here.
  if (!app.running) return false;
  // 2. The size of the previous frame's events reaches the engine now: the
  //    whole drawable, or on a display that is not 16:9 the largest 16:9
  //    area centred in it, with black bars beside it.
  PictureArea area{0.0, 0.0, app.width, app.height, false};
  if (app.sized) area = picture_area(app.width, app.height);
  if (area.barred) {
    engine.set_float(kViewportX, float(area.x));
    engine.set_float(kViewportY, float(area.y));
    engine.set_float(kViewportW, float(area.width));
    engine.set_float(kViewportH, float(area.height));
  } else {
    publish_viewport(engine, float(app.width), float(app.height));
  }
  // 3. The backdrop clock.
  app.clock += kBackdropClockStep;
  // 4. This frame's events; a close request still lets this frame finish.
  FrameEvents frame = take_events(shell);
  if (frame.close_requested) app.running = false;
  // 5. The drawable size, in pixels, for the next frame.
  if (frame.resized) {
    double factor = shell.hidpi_factor();
    app.width = frame.pending_width * factor;
    app.height = frame.pending_height * factor;
    app.sized = true;
  }
  // 6. Make current again; a failure here is not acted on.
  std::string ignored;
  shell.make_current(ignored);
  // 7. The backdrop (black where there are bars), the engine's frame, then
  //    present it (result ignored).
  if (area.barred) {
    clear_bars();
  } else {
    clear_backdrop(app.clock);
  }
  bool ended = engine.tick();
  shell.swap_buffers();
  // 8. The tick's report ends the loop after its frame was presented.
  return !ended;
}

void end_show(Shell& shell) {
  // Display first, so the desktop is back even while the rest winds down.
  shell.restore_display_mode();
  shell.show_cursor();
  shell.close_event_loop();
}

void close_show(Shell& shell) {
  end_show(shell);
  shell.release_window();
}

void play_show(Shell& shell, ShowEngine& engine) {
  AppState app;
  open_show(app, shell, engine);
  while (run_frame(app, shell, engine)) {
  }
  end_show(shell);
}

void run_show(Shell& shell, ShowEngine& engine) {
  play_show(shell, engine);
  shell.release_window();
}

}  // namespace qz
