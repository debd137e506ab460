// The GL context creator on WGL: a pixel format and an OpenGL context of the
// requested version and profile on a window, make-current and swap. Used by
// the Win32 window shell and by the tools' off-screen pbuffer.
#pragma once

#include <windows.h>

#include <string>

#include "app/show_settings.h"

namespace qz {

// WGL_ARB_pixel_format, WGL_ARB_pbuffer, WGL_ARB_create_context(_profile).
constexpr int kWglDrawToWindow = 0x2001;
constexpr int kWglDrawToPbuffer = 0x202D;
constexpr int kWglAcceleration = 0x2003;
constexpr int kWglSupportOpenGl = 0x2010;
constexpr int kWglDoubleBuffer = 0x2011;
constexpr int kWglStereo = 0x2012;
constexpr int kWglPixelType = 0x2013;
constexpr int kWglColorBits = 0x2014;
constexpr int kWglAlphaBits = 0x201B;
constexpr int kWglDepthBits = 0x2022;
constexpr int kWglStencilBits = 0x2023;
constexpr int kWglFullAcceleration = 0x2027;
constexpr int kWglTypeRgba = 0x202B;
constexpr int kWglContextMajorVersion = 0x2091;
constexpr int kWglContextMinorVersion = 0x2092;
constexpr int kWglContextFlags = 0x2094;
constexpr int kWglContextProfileMask = 0x9126;
constexpr int kWglContextCoreProfileBit = 0x1;
constexpr int kWglContextCompatibilityProfileBit = 0x2;
constexpr int kWglContextDebugBit = 0x1;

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

// Calls `look_up(data)` while a legacy context on a hidden window is current:
// the WGL extension functions (ARB pixel formats, contexts, pbuffers) can be
// looked up only then. False, without the call, with the reason in `error`.
bool with_probe_context(void (*look_up)(void* data), void* data, std::string& error);

}  // namespace qz
