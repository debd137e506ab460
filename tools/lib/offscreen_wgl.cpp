// The tools' off-screen context on WGL: a 4.3 core context on a pbuffer of
// W x H (WGL_ARB_pbuffer), double buffered like the show's window, so that
// the ops that draw to "the screen" (framebuffer 0, GL_BACK) draw into it
// unchanged. No window is ever shown: a hidden one lends the legacy context
// for the look-up of the WGL extension functions, and its device context
// is where the pbuffer is made.
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/gl_context_wgl.h"
#include "common/fatal.h"
#include "tools/lib/offscreen.h"

namespace qz {
namespace {

DECLARE_HANDLE(HPBUFFER);

struct WglCalls {
  BOOL(WINAPI* choose_pixel_format)(HDC, const int*, const FLOAT*, UINT, int*, UINT*);
  HGLRC(WINAPI* create_context_attribs)(HDC, HGLRC, const int*);
  HPBUFFER(WINAPI* create_pbuffer)(HDC, int, int, int, const int*);
  HDC(WINAPI* get_pbuffer_dc)(HPBUFFER);
  int(WINAPI* release_pbuffer_dc)(HPBUFFER, HDC);
  BOOL(WINAPI* destroy_pbuffer)(HPBUFFER);
};

[[noreturn]] void fatal_wgl(const char* step) {
  char code[16];
  std::snprintf(code, sizeof code, "%lu", static_cast<unsigned long>(GetLastError()));
  fatal(std::string("off-screen context: ") + step + " failed (error " + code + ")");
}

// wglGetProcAddress first; opengl32's own exports (the OpenGL 1.1 set) next.
void* wgl_resolver(const char* name) {
  void* address = wgl_function(name);
  if (address == nullptr) {
    HMODULE library = GetModuleHandleW(L"opengl32.dll");
    if (library != nullptr) address = reinterpret_cast<void*>(GetProcAddress(library, name));
  }
  return address;
}

template <class Fn>
void look_up(Fn& slot, const char* name) {
  slot = reinterpret_cast<Fn>(wgl_resolver(name));
  if (slot == nullptr) fatal(std::string("off-screen context: no ") + name);
}

void look_up_wgl_calls(void* data) {
  auto& calls = *static_cast<WglCalls*>(data);
  look_up(calls.choose_pixel_format, "wglChoosePixelFormatARB");
  look_up(calls.create_context_attribs, "wglCreateContextAttribsARB");
  look_up(calls.create_pbuffer, "wglCreatePbufferARB");
  look_up(calls.get_pbuffer_dc, "wglGetPbufferDCARB");
  look_up(calls.release_pbuffer_dc, "wglReleasePbufferDCARB");
  look_up(calls.destroy_pbuffer, "wglDestroyPbufferARB");
}

class WglOffscreen : public OffscreenContext {
 public:
  WglOffscreen(int width, int height) : OffscreenContext(width, height) {}

  ~WglOffscreen() override {
    if (context_ != nullptr) {
      wglMakeCurrent(nullptr, nullptr);
      wglDeleteContext(context_);
    }
    if (dc_ != nullptr) wgl_.release_pbuffer_dc(pbuffer_, dc_);
    if (pbuffer_ != nullptr) wgl_.destroy_pbuffer(pbuffer_);
    if (probe_dc_ != nullptr) ReleaseDC(probe_, probe_dc_);
    if (probe_ != nullptr) DestroyWindow(probe_);
  }

  void open() {
    std::string error;
    if (!with_probe_context(look_up_wgl_calls, &wgl_, error))
      fatal("off-screen context: " + error);
    // A pbuffer is made from a device context that knows the pixel formats;
    // any window's will do, and the hidden one stays for the pbuffer's life.
    probe_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    if (probe_ == nullptr) fatal_wgl("CreateWindowExW (the hidden window)");
    probe_dc_ = GetDC(probe_);
    // The show's pixel format: 8 bits per colour, no alpha, 24/8 depth/stencil.
    const int format_attributes[] = {kWglDrawToPbuffer, 1, kWglSupportOpenGl, 1,
                                     kWglDoubleBuffer,  1, kWglPixelType, kWglTypeRgba,
                                     kWglColorBits,     24, kWglAlphaBits, 0,
                                     kWglDepthBits,     24, kWglStencilBits, 8,
                                     0};
    int format = 0;
    UINT found = 0;
    if (!wgl_.choose_pixel_format(probe_dc_, format_attributes, nullptr, 1, &format, &found) ||
        found == 0)
      fatal_wgl("wglChoosePixelFormatARB (a double-buffered pbuffer format)");
    const int pbuffer_attributes[] = {0};
    pbuffer_ = wgl_.create_pbuffer(probe_dc_, format, width(), height(), pbuffer_attributes);
    if (pbuffer_ == nullptr) fatal_wgl("wglCreatePbufferARB");
    dc_ = wgl_.get_pbuffer_dc(pbuffer_);
    if (dc_ == nullptr) fatal_wgl("wglGetPbufferDCARB");
    const int context_attributes[] = {kWglContextMajorVersion, 4, kWglContextMinorVersion, 3,
                                      kWglContextProfileMask, kWglContextCoreProfileBit, 0};
    context_ = wgl_.create_context_attribs(dc_, nullptr, context_attributes);
    if (context_ == nullptr) fatal_wgl("wglCreateContextAttribsARB (OpenGL 4.3 core)");
    if (!wglMakeCurrent(dc_, context_)) fatal_wgl("wglMakeCurrent");
    look_up_read_back();
  }

  GlContextResolver gl_resolver() override { return wgl_resolver; }

 private:
  WglCalls wgl_{};
  HWND probe_ = nullptr;
  HDC probe_dc_ = nullptr;
  HPBUFFER pbuffer_ = nullptr;
  HDC dc_ = nullptr;                       // the pbuffer's own device context
  HGLRC context_ = nullptr;
};

}  // namespace

std::unique_ptr<OffscreenContext> OffscreenContext::create(int width, int height) {
  check_screen_budget(width, height);
  if (width < 1 || height < 1) fatal("off-screen context: the size must be at least 1x1");
  auto context = std::make_unique<WglOffscreen>(width, height);
  context->open();
  return context;
}

}  // namespace qz
