// The preview's window, events and sound on SDL2.
#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "app/show_settings.h"
#include "common/fatal.h"
#include "tools/preview/preview_music.h"
#include "tools/preview/preview_platform.h"

namespace qz::preview {
namespace {

// Puts the preview's window and sound on two separately initialised SDL subsystems, so a failure
// of sound leaves the picture running while a failure of video is fatal. The main loop takes
// events through poll or wait, both of which pass them through the same translation, then draws
// and calls swap, which does its own pacing if vertical sync was refused. Sound bypasses that
// loop: SDL calls back on its audio thread and the music writes straight into the device's buffer.
constexpr Uint32 kFallbackFrameMs = 16;    // pacing when there is no vertical sync
constexpr Uint16 kAudioBufferFrames = 512; // 12 ms: a seek is heard within a frame or so

// Matches the symbol the layout gives a key, not its position. The symbol ignores modifiers, so
// Shift with = on a US keyboard still arrives as SDLK_EQUALS; that is why both it and SDLK_PLUS
// mean Plus.
PreviewKey key_of(SDL_Keycode key) {
  switch (key) {
    case SDLK_SPACE: return PreviewKey::Space;
    case SDLK_LEFT: return PreviewKey::Left;
    case SDLK_RIGHT: return PreviewKey::Right;
    case SDLK_UP: return PreviewKey::Up;
    case SDLK_DOWN: return PreviewKey::Down;
    case SDLK_PAGEUP: return PreviewKey::PageUp;
    case SDLK_PAGEDOWN: return PreviewKey::PageDown;
    case SDLK_HOME: return PreviewKey::Home;
    case SDLK_r: return PreviewKey::R;
    case SDLK_ESCAPE: return PreviewKey::Escape;
    case SDLK_TAB: return PreviewKey::Tab;
    case SDLK_EQUALS: case SDLK_PLUS: case SDLK_KP_PLUS: return PreviewKey::Plus;
    case SDLK_MINUS: case SDLK_KP_MINUS: return PreviewKey::Minus;
    case SDLK_BACKQUOTE: return PreviewKey::Tilde;
    case SDLK_INSERT: return PreviewKey::Insert;
    case SDLK_DELETE: return PreviewKey::Delete;
    case SDLK_RETURN: case SDLK_KP_ENTER: return PreviewKey::Enter;
    case SDLK_BACKSPACE: return PreviewKey::Backspace;
    case SDLK_z: return PreviewKey::Z;
    case SDLK_p: return PreviewKey::P;
    case SDLK_LEFTBRACKET: return PreviewKey::LeftBracket;
    case SDLK_RIGHTBRACKET: return PreviewKey::RightBracket;
    case SDLK_BACKSLASH: return PreviewKey::Backslash;
    default: return PreviewKey::Other;
  }
}

// An SDL event with no case here comes back as a default PreviewEvent, and poll and wait still
// return true for it. A true result therefore means that an event was taken from the queue, not
// that it has a meaning for the preview.
PreviewEvent translate(const SDL_Event& e) {
  PreviewEvent out;
  switch (e.type) {
    case SDL_QUIT:
      out.kind = PreviewEvent::Kind::Quit;
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) out.kind = PreviewEvent::Kind::Quit;
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
          e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        out.kind = PreviewEvent::Kind::Redraw;
      break;
    case SDL_KEYDOWN:
      out.kind = PreviewEvent::Kind::KeyDown;
      out.key = key_of(e.key.keysym.sym);
      out.shift = (e.key.keysym.mod & KMOD_SHIFT) != 0;
      out.ctrl = (e.key.keysym.mod & KMOD_CTRL) != 0;
      break;
    case SDL_TEXTINPUT:
      // One ASCII character is all a typed value needs.
      if (uint8_t(e.text.text[0]) < 0x80 && e.text.text[1] == '\0') {
        // SDL's text is UTF-8: a character beyond ASCII starts with a byte of 0x80 or more and
        // fails the test, as does a string of several characters.
        out.kind = PreviewEvent::Kind::Text;
        out.text = e.text.text[0];
      }
      break;
    case SDL_MOUSEWHEEL:
      out.kind = PreviewEvent::Kind::Wheel;
      // With flipped (natural) scrolling SDL reports the opposite sign, so a y of -1 becomes 1 and
      // the wheel's direction means the same on either setting.
      out.wheel = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
      break;
    default:
      break;
  }
  return out;
}

// A variable that is set but empty counts as not set.
bool is_set(const char* variable) {
  const char* value = SDL_getenv(variable);
  return value != nullptr && value[0] != '\0';
}

class SdlPreviewWindow : public PreviewWindow {
 public:
  SdlPreviewWindow(const std::string& title, int width, int height) {
    // Without a display SDL would fall back to a driver that shows nothing,
    // and the preview would run on unseen; only a driver the user asked for
    // by name is taken as it is.
    bool named_driver = is_set("SDL_VIDEODRIVER");
    if (!named_driver && !is_set("DISPLAY") && !is_set("WAYLAND_DISPLAY"))
      fatal("preview: no display to open a window on (DISPLAY is not set)");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
      fatal("preview: no display: " + std::string(SDL_GetError()));
    // SDL may return null here, which a std::string cannot be built from.
    std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if (!named_driver && (driver == "offscreen" || driver == "dummy"))
      fatal("preview: no display to open a window on (SDL found only '" + driver + "')");
    // The show's context: 4.3 core.
    ContextSettings context;
    // The attributes take effect when the window and context are created, so they must be set
    // after the video subsystem starts and before SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, context.major_version);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, context.minor_version);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, context.depth_bits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, context.stencil_bits);
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               width, height,
                               SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window_ == nullptr) fatal(SDL_GetError());
    context_ = SDL_GL_CreateContext(window_);
    if (context_ == nullptr) fatal(SDL_GetError());
    if (SDL_GL_MakeCurrent(window_, context_) != 0) fatal(SDL_GetError());
    // The interval applies to the current context, hence after SDL_GL_MakeCurrent. A non-zero
    // result means it was refused, and swap then paces itself.
    synced_ = SDL_GL_SetSwapInterval(context.swap_interval) == 0;
  }

  // Undoes the constructor in reverse: the context goes before its window, and both before the
  // subsystem.
  ~SdlPreviewWindow() override {
    SDL_GL_DeleteContext(context_);
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  bool poll(PreviewEvent& event) override {
    SDL_Event e;
    if (SDL_PollEvent(&e) == 0) return false;
    event = translate(e);
    return true;
  }

  bool wait(PreviewEvent& event, int timeout_ms) override {
    SDL_Event e;
    // Zero covers a timeout as well as an error, so the event is left untouched in either case.
    if (SDL_WaitEventTimeout(&e, timeout_ms) == 0) return false;
    event = translate(e);
    return true;
  }

  void set_title(const std::string& title) override { SDL_SetWindowTitle(window_, title.c_str()); }

  void drawable_size(int& width, int& height) override {
    SDL_GL_GetDrawableSize(window_, &width, &height);
  }

  void swap() override {
    SDL_GL_SwapWindow(window_);
    if (synced_) return;
    Uint32 now = SDL_GetTicks();
    // A swap 5 ms after the last one sleeps for 11 ms. The unsigned difference stays right when
    // the tick counter wraps.
    if (now - last_swap_ < kFallbackFrameMs) SDL_Delay(kFallbackFrameMs - (now - last_swap_));
    // Read again after the delay, so that the next frame is measured from the end of this one and
    // not from before the sleep.
    last_swap_ = SDL_GetTicks();
  }

  GlContextResolver gl_resolver() override { return SDL_GL_GetProcAddress; }

 private:
  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  bool synced_ = false;                    // the driver took the swap interval
  Uint32 last_swap_ = 0;                   // ms, for the fallback pacing
};

// Runs on SDL's audio thread, alongside the main loop. The count passed on is of floats over both
// channels, not of frames: 512 stereo frames are 4096 bytes, so 1024 floats.
void SDLCALL fill_from_music(void* music, Uint8* stream, int bytes) {
  static_cast<PreviewMusic*>(music)->fill(reinterpret_cast<float*>(stream),
                                          size_t(bytes) / sizeof(float));
}

// Owns the open device and one reference to the audio subsystem. Closing the device ends the
// callbacks, so the music has to live until this object is gone.
class SdlPreviewAudio : public PreviewAudio {
 public:
  explicit SdlPreviewAudio(SDL_AudioDeviceID device) : device_(device) {}
  ~SdlPreviewAudio() override {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

 private:
  SDL_AudioDeviceID device_;
};

// ALSA's own error printer, which writes a line on standard error for every
// card and plug-in it fails to open (nine of them without a sound device),
// before SDL says anything: replaced by one that prints nothing. The
// library is the one SDL loads itself, if it is installed at all; the
// preview's own "no sound" line still says why there is none.
void silent_alsa_error(const char*, int, const char*, int, const char*, ...) {}

void quiet_alsa_errors() {
  void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
  if (alsa == nullptr) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  auto set_handler = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
  if (set_handler != nullptr) set_handler(silent_alsa_error);
  // Kept loaded: the handler must outlive every use SDL makes of the library.
}

}  // namespace

std::unique_ptr<PreviewWindow> open_preview_window(const std::string& title, int width,
                                                   int height) {
  return std::make_unique<SdlPreviewWindow>(title, width, height);
}

std::unique_ptr<PreviewAudio> open_preview_audio(PreviewMusic& music) {
  quiet_alsa_errors();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "preview: no sound: %s\n", SDL_GetError());
    return nullptr;
  }
  SDL_AudioSpec wanted{};
  wanted.freq = int(music.rate());
  wanted.format = AUDIO_F32SYS;
  wanted.channels = Uint8(audio::kOutputChannels);
  wanted.samples = kAudioBufferFrames;
  wanted.callback = fill_from_music;
  wanted.userdata = &music;
  // No allowed changes: SDL converts the stream to what the device wants.
  SDL_AudioSpec got{};
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, 0);
  if (device == 0) {
    std::fprintf(stderr, "preview: no sound: %s\n", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  // The callback itself plays silence while the preview is paused, so the
  // device runs from the start and its first buffer is the music's.
  SDL_PauseAudioDevice(device, 0);
  return std::make_unique<SdlPreviewAudio>(device);
}

}  // namespace qz::preview
