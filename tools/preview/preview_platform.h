// The preview's platform seam: a resizable window with its GL context and
// the transport's events, and an audio stream fed by the preview's music.
// Behind it: preview_platform_sdl.cpp (SDL2) or preview_platform_win32.cpp
// (Win32, WGL and WASAPI).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/shell.h"
#include "tools/preview/preview_transport.h"

namespace qz::preview {

class PreviewMusic;

class PreviewWindow {
 public:
  virtual ~PreviewWindow() = default;
  // Hands over one pending event without waiting; false when none is left.
  virtual bool poll(PreviewEvent& event) = 0;
  // Waits up to `timeout_ms` for an event; false when none came.
  virtual bool wait(PreviewEvent& event, int timeout_ms) = 0;
  virtual void set_title(const std::string& title) = 0;
  // The drawable's size in pixels (the window's size times its HiDPI factor).
  virtual void drawable_size(int& width, int& height) = 0;
  // Presents the frame; paces the loop to the display, or to about 60
  // frames a second where the driver refuses vertical sync.
  virtual void swap() = 0;
  virtual GlContextResolver gl_resolver() = 0;
};

// A window of W x H logical units titled `title`, with a GL 4.3 core context
// made current. Failure is a fatal stop with the facility's text.
std::unique_ptr<PreviewWindow> open_preview_window(const std::string& title, int width,
                                                   int height);

class PreviewAudio {
 public:
  virtual ~PreviewAudio() = default;
};

// Starts the default output device in float stereo at the music's rate, its data
// callback filling from `music` (which must outlive it). Without a device
// the preview runs silent: the result is null and the reason printed.
std::unique_ptr<PreviewAudio> open_preview_audio(PreviewMusic& music);

}  // namespace qz::preview
