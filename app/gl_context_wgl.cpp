// WGL context creation. The ARB functions that choose a pixel format by its
// bits and create a core-profile context exist only while some GL context is
// current, so a throw-away window with a plain legacy context provides them
// first.
#include "app/gl_context_wgl.h"

#include <array>

#include "common/message_text.h"

namespace qz {
namespace {

using ChoosePixelFormatArb = BOOL(WINAPI*)(HDC, const int*, const FLOAT*, UINT, int*, UINT*);
using CreateContextAttribsArb = HGLRC(WINAPI*)(HDC, HGLRC, const int*);
using SwapIntervalExt = BOOL(WINAPI*)(int);

struct WglExtensions {
  ChoosePixelFormatArb choose_pixel_format = nullptr;
  CreateContextAttribsArb create_context_attribs = nullptr;
  SwapIntervalExt swap_interval = nullptr;
};

// Every reason is made by one constructor and moved into its place: an
// assignment of the text itself would bring std::string's replace into the
// show as well.
std::string reason(const char* what) { return std::string(what); }

std::string with_last_error(const char* what) {
  MessageText text;
  text.add(what).add(" (error ").add(GetLastError()).add(")");
  return std::string(text.view());
}

template <typename Fn>
Fn wgl_typed(const char* name) {
  return reinterpret_cast<Fn>(wgl_function(name));
}

void look_up_extensions(void* data) {
  auto& ext = *static_cast<WglExtensions*>(data);
  ext.choose_pixel_format = wgl_typed<ChoosePixelFormatArb>("wglChoosePixelFormatARB");
  ext.create_context_attribs = wgl_typed<CreateContextAttribsArb>("wglCreateContextAttribsARB");
  ext.swap_interval = wgl_typed<SwapIntervalExt>("wglSwapIntervalEXT");
}

bool load_extensions(WglExtensions& ext, std::string& error) {
  if (!with_probe_context(look_up_extensions, &ext, error)) return false;
  if (ext.choose_pixel_format == nullptr || ext.create_context_attribs == nullptr) {
    error = reason("WGL_ARB_pixel_format and WGL_ARB_create_context are required");
    return false;
  }
  return true;
}

// The pixel format's bits as the show asks for them, double buffered. WGL
// reads the list up to its first 0 name, so without acceleration the list
// ends before the acceleration pair.
std::array<int, 21> pixel_format_attributes(const ContextSettings& s) {
  return {kWglDrawToWindow, 1, kWglSupportOpenGl, 1, kWglDoubleBuffer, 1,
          kWglPixelType, kWglTypeRgba, kWglColorBits, s.colour_bits,
          kWglAlphaBits, s.alpha_bits, kWglDepthBits, s.depth_bits,
          kWglStencilBits, s.stencil_bits, kWglStereo, s.stereo ? 1 : 0,
          s.accelerated ? kWglAcceleration : 0, kWglFullAcceleration,
          0};
}

// Exactly the requested version and profile; flush on release is WGL's default.
std::array<int, 9> context_attributes(const ContextSettings& s) {
  return {kWglContextMajorVersion, s.major_version,
          kWglContextMinorVersion, s.minor_version,
          kWglContextProfileMask,
          s.core_profile ? kWglContextCoreProfileBit : kWglContextCompatibilityProfileBit,
          kWglContextFlags, s.debug ? kWglContextDebugBit : 0,
          0};
}

}  // namespace

void* wgl_function(const char* name) { return reinterpret_cast<void*>(wglGetProcAddress(name)); }

bool with_probe_context(void (*look_up)(void* data), void* data, std::string& error) {
  HWND probe = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  if (probe == nullptr) {
    error = with_last_error("the GL probe window could not be created");
    return false;
  }
  HDC dc = GetDC(probe);
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 24;
  pfd.cDepthBits = 24;
  pfd.cStencilBits = 8;
  int format = ChoosePixelFormat(dc, &pfd);
  HGLRC legacy = nullptr;
  if (format != 0 && SetPixelFormat(dc, format, &pfd)) legacy = wglCreateContext(dc);
  if (legacy != nullptr && wglMakeCurrent(dc, legacy)) {
    look_up(data);
    wglMakeCurrent(nullptr, nullptr);
  } else {
    error = with_last_error("no legacy GL context for the extension look-up");
  }
  if (legacy != nullptr) wglDeleteContext(legacy);
  ReleaseDC(probe, dc);
  DestroyWindow(probe);
  return error.empty();
}

bool create_wgl_context(HWND window, const ContextSettings& settings, WglContext& out,
                        std::string& error) {
  WglExtensions ext;
  if (!load_extensions(ext, error)) return false;
  out.window = window;
  out.dc = GetDC(window);
  // 1. The first format with the requested bits.
  std::array<int, 21> wanted = pixel_format_attributes(settings);
  int format = 0;
  UINT found = 0;
  if (!ext.choose_pixel_format(out.dc, wanted.data(), nullptr, 1, &format, &found) || found == 0) {
    error = reason("no pixel format with the requested colour, depth and stencil bits");
    return false;
  }
  PIXELFORMATDESCRIPTOR pfd{};
  DescribePixelFormat(out.dc, format, sizeof pfd, &pfd);
  if (!SetPixelFormat(out.dc, format, &pfd)) {
    error = with_last_error("the pixel format could not be set");
    return false;
  }
  // 2. The context, current on this thread.
  std::array<int, 9> attributes = context_attributes(settings);
  out.context = ext.create_context_attribs(out.dc, nullptr, attributes.data());
  if (out.context == nullptr) {
    error = with_last_error("no OpenGL context of the requested version and profile");
    return false;
  }
  if (!make_wgl_current(out, error)) return false;
  // 3. Vertical sync; a driver that refuses it still runs the show.
  if (ext.swap_interval != nullptr) ext.swap_interval(settings.swap_interval);
  return true;
}

bool make_wgl_current(const WglContext& wgl, std::string& error) {
  if (wglMakeCurrent(wgl.dc, wgl.context)) return true;
  error = with_last_error("the OpenGL context could not be made current");
  return false;
}

bool swap_wgl_buffers(const WglContext& wgl) { return SwapBuffers(wgl.dc) != FALSE; }

void release_wgl_context(WglContext& wgl) {
  if (wgl.context != nullptr) {
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(wgl.context);
  }
  if (wgl.dc != nullptr) ReleaseDC(wgl.window, wgl.dc);
  wgl = WglContext{};
}

}  // namespace qz
