// The tools' off-screen context on EGL: Mesa's surfaceless platform, a 4.3
// core context, and a pbuffer of W x H as its default framebuffer, so that
// the ops that draw to "the screen" (framebuffer 0) draw into it unchanged.
#include "tools/lib/offscreen.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <string>

#include "common/fatal.h"

namespace qz {
namespace {

[[noreturn]] void fatal_egl(const char* step) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04X", unsigned(eglGetError()));
  fatal(std::string("off-screen context: ") + step + " failed (EGL error " + code + ")");
}

void* egl_resolver(const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }

class EglOffscreen : public OffscreenContext {
 public:
  EglOffscreen(int width, int height) : OffscreenContext(width, height) {}

  // The display stays initialised for the rest of the process: terminating
  // it unloads Mesa's driver, which then leaves its own allocations behind
  // where no leak check can tell whose they were, and a later context (the
  // tests make several) initialises it again anyway.
  ~EglOffscreen() override {
    if (display_ == EGL_NO_DISPLAY) return;
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
    if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
  }

  void open() {
    open_display();
    EGLConfig config = choose_config();
    // The screen: a pbuffer is a default framebuffer, with GL_BACK as its
    // draw buffer, just like the window of the show.
    const EGLint surface_attributes[] = {EGL_WIDTH, width(), EGL_HEIGHT, height(), EGL_NONE};
    surface_ = eglCreatePbufferSurface(display_, config, surface_attributes);
    if (surface_ == EGL_NO_SURFACE) fatal_egl("eglCreatePbufferSurface");
    const EGLint context_attributes[] = {
        EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 3,
        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, context_attributes);
    if (context_ == EGL_NO_CONTEXT) fatal_egl("eglCreateContext (OpenGL 4.3 core)");
    if (eglMakeCurrent(display_, surface_, surface_, context_) != EGL_TRUE)
      fatal_egl("eglMakeCurrent");
    look_up_read_back();
  }

  GlContextResolver gl_resolver() override { return egl_resolver; }

 private:
  void open_display() {
    // Mesa's surfaceless platform needs neither a display server nor a GPU.
    auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (get_platform_display != nullptr)
      display_ = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display_ == EGL_NO_DISPLAY) display_ = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (display_ == EGL_NO_DISPLAY) fatal_egl("eglGetDisplay");
    EGLint major = 0, minor = 0;
    if (eglInitialize(display_, &major, &minor) != EGL_TRUE) fatal_egl("eglInitialize");
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) fatal_egl("eglBindAPI (desktop OpenGL)");
  }

  // The show's pixel format: 8 bits per colour, no alpha, 24/8 depth/stencil.
  EGLConfig choose_config() {
    const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                 EGL_OPENGL_BIT,   EGL_RED_SIZE,    8,
                                 EGL_GREEN_SIZE,   8,               EGL_BLUE_SIZE,
                                 8,                EGL_DEPTH_SIZE,  24,
                                 EGL_STENCIL_SIZE, 8,               EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (eglChooseConfig(display_, attributes, &config, 1, &count) != EGL_TRUE || count < 1)
      fatal_egl("eglChooseConfig");
    return config;
  }

  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLSurface surface_ = EGL_NO_SURFACE;
  EGLContext context_ = EGL_NO_CONTEXT;
};

}  // namespace

std::unique_ptr<OffscreenContext> OffscreenContext::create(int width, int height) {
  check_screen_budget(width, height);
  if (width < 1 || height < 1) fatal("off-screen context: the size must be at least 1x1");
  auto context = std::make_unique<EglOffscreen>(width, height);
  context->open();
  return context;
}

}  // namespace qz
