// The show on the main thread once music and engine exist: window and
// context, the frame loop with its event handling, and the exit.
#pragma once

#include "app/shell.h"
#include "app/show_engine.h"

namespace qz {

// The main thread's run state.
struct AppState {
  double width = 800.0;                    // drawable pixels, published each frame; 800x600
  double height = 600.0;                   //   stands only until the shell reports a size
  bool sized = false;                      // the shell has reported the drawable's size
  float clock = 0.0f;                      // backdrop clock; +0.01 per frame
  bool running = false;                    // the loop goes on while true
};

// What one frame's events amount to.
struct FrameEvents {
  bool resized = false;
  double pending_width = 0.0;              // logical size of the last resize of the frame
  double pending_height = 0.0;
  bool close_requested = false;
};

// Where the picture goes in a drawable: all of it, or (barred) the largest
// centred area of the show's 16:9, in whole pixels.
struct PictureArea {
  double x, y, width, height;
  bool barred;
};
PictureArea picture_area(double width, double height);

// Folds one shell event into the frame's flags.
void handle_event(FrameEvents& frame, const ShellEvent& event);

// Display mode, cursor, window, first make-current (fatal on failure).
void open_window(AppState& app, Shell& shell);

// The GL table through the current context's `resolver`, then the engine's
// one-time set-up.
void start_engine(GlContextResolver resolver, ShowEngine& engine);

// open_window, then start_engine on the shell's context.
void open_show(AppState& app, Shell& shell, ShowEngine& engine);

// One iteration of the frame loop; false when the loop is over.
bool run_frame(AppState& app, Shell& shell, ShowEngine& engine);

// Restores display and cursor and closes the event loop; the window stays.
void end_show(Shell& shell);

// end_show, then releases the window.
void close_show(Shell& shell);

// open_show, frames until the end, end_show: the window is still there.
void play_show(Shell& shell, ShowEngine& engine);

// play_show, then the window released (close_show's order).
void run_show(Shell& shell, ShowEngine& engine);

}  // namespace qz
