// The GL context creator on WGL: a pixel format and an OpenGL context of the
// requested version and profile on a window, make-current and swap. Used by
// the Win32 window shell.
#pragma once

#include <windows.h>

#include <string>

#include "app/show_settings.h"

namespace qz {

struct WglContext {
  HWND window = nullptr;
  HDC dc = nullptr;                        // the window's device context, kept for its life
  HGLRC context = nullptr;
};

// Gives `window` the pixel format of `settings` (double buffered) and creates
// a context of exactly the requested version and profile; it is left current
// with the swap interval applied. False with the reason in `error`.
bool create_wgl_context(HWND window, const ContextSettings& settings, WglContext& out,
                        std::string& error);

bool make_wgl_current(const WglContext& wgl, std::string& error);
bool swap_wgl_buffers(const WglContext& wgl);

// Deletes the context and gives back the device context; the window stays.
void release_wgl_context(WglContext& wgl);

// wglGetProcAddress, for GL functions beyond OpenGL 1.1.
void* wgl_function(const char* name);

}  // namespace qz
