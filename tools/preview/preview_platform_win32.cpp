// The preview's window, events and sound on Windows: a resizable Win32
// window of its own with a WGL 4.3 core context, its messages pumped on the
// main thread inside poll and wait (so window, context and events belong to
// the thread that draws), and a WASAPI stream in shared mode, event driven,
// whose data callback is the preview's music.
#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <future>
#include <thread>

#include "app/gl_context_wgl.h"
#include "app/show_settings.h"
#include "app/win32_window.h"
#include "common/fatal.h"
#include "tools/lib/win32_text.h"
#include "tools/preview/preview_music.h"
#include "tools/preview/preview_platform.h"

namespace qz::preview {
namespace {

constexpr wchar_t kWindowClass[] = L"quenzel-preview";
constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW;  // title bar, sizing border
// Pacing when the swap does not wait for the display.
constexpr std::chrono::milliseconds kFallbackFrame{16};
// 30 ms of shared buffer: a seek is heard within two frames or so.
constexpr REFERENCE_TIME kAudioBuffer = 300'000;     // 100 ns units
constexpr DWORD kAudioWakeMs = 500;                  // a lost event never hangs the thread

std::string last_error(const char* what) {
  return std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
}

PreviewKey key_of(WPARAM key) {
  switch (key) {
    case VK_SPACE: return PreviewKey::Space;
    case VK_LEFT: return PreviewKey::Left;
    case VK_RIGHT: return PreviewKey::Right;
    case VK_UP: return PreviewKey::Up;
    case VK_DOWN: return PreviewKey::Down;
    case VK_PRIOR: return PreviewKey::PageUp;
    case VK_NEXT: return PreviewKey::PageDown;
    case VK_HOME: return PreviewKey::Home;
    case 'R': return PreviewKey::R;
    case VK_ESCAPE: return PreviewKey::Escape;
    case VK_TAB: return PreviewKey::Tab;
    case VK_OEM_PLUS: case VK_ADD: return PreviewKey::Plus;
    case VK_OEM_MINUS: case VK_SUBTRACT: return PreviewKey::Minus;
    case VK_OEM_3: return PreviewKey::Tilde;
    case VK_INSERT: return PreviewKey::Insert;
    case VK_DELETE: return PreviewKey::Delete;
    case VK_RETURN: return PreviewKey::Enter;
    case VK_BACK: return PreviewKey::Backspace;
    case 'Z': return PreviewKey::Z;
    case 'P': return PreviewKey::P;
    case VK_OEM_4: return PreviewKey::LeftBracket;     // the US layout's [ ] and \ keys
    case VK_OEM_6: return PreviewKey::RightBracket;
    case VK_OEM_5: return PreviewKey::Backslash;
    default: return PreviewKey::Other;
  }
}

// The pixels per logical unit: the system's DPI over 96.
double dpi_factor() {
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi / 96.0 : 1.0;
}

class Win32PreviewWindow : public PreviewWindow {
 public:
  Win32PreviewWindow(const std::string& title, int width, int height) {
    // The window's pixels are the screen's: the drawable is the client area.
    SetProcessDPIAware();
    if (!register_owner_window_class<Win32PreviewWindow>(kWindowClass))
      fatal(last_error("preview: the window class could not be registered"));
    // The client area is W x H logical units; the frame goes around it.
    double factor = dpi_factor();
    RECT area{0, 0, LONG(width * factor), LONG(height * factor)};
    AdjustWindowRectEx(&area, kWindowStyle, FALSE, 0);
    window_ = CreateWindowExW(0, kWindowClass, wide_text(title).c_str(), kWindowStyle,
                              CW_USEDEFAULT, CW_USEDEFAULT, area.right - area.left,
                              area.bottom - area.top, nullptr, nullptr, GetModuleHandleW(nullptr),
                              this);
    if (window_ == nullptr) fatal(last_error("preview: the window could not be created"));
    std::string error;
    if (!create_wgl_context(window_, ContextSettings{}, wgl_, error)) fatal("preview: " + error);
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
    SetFocus(window_);
    // Sleep's resolution, for the fallback pacing.
    timeBeginPeriod(1);
  }

  ~Win32PreviewWindow() override {
    timeEndPeriod(1);
    release_wgl_context(wgl_);
    // The procedure must not reach this object while the window goes.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }

  bool poll(PreviewEvent& event) override {
    MSG message;
    while (events_.empty() && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (events_.empty()) return false;
    event = events_.front();
    events_.pop_front();
    return true;
  }

  bool wait(PreviewEvent& event, int timeout_ms) override {
    if (poll(event)) return true;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(timeout_ms), QS_ALLINPUT);
    return poll(event);
  }

  void set_title(const std::string& title) override {
    SetWindowTextW(window_, wide_text(title).c_str());
  }

  void drawable_size(int& width, int& height) override {
    RECT client{};
    GetClientRect(window_, &client);
    width = client.right - client.left;
    height = client.bottom - client.top;
  }

  void swap() override {
    swap_wgl_buffers(wgl_);
    // A swap that came back sooner than a display frame did not wait for
    // one: the loop is held to about 60 frames a second.
    auto since = std::chrono::steady_clock::now() - last_swap_;
    if (since < kFallbackFrame)
      Sleep(DWORD(std::chrono::ceil<std::chrono::milliseconds>(kFallbackFrame - since).count()));
    last_swap_ = std::chrono::steady_clock::now();
  }

  GlContextResolver gl_resolver() override { return wgl_function; }

 private:
  void queue(PreviewEvent::Kind kind) {
    // One redraw stands for any number in a row (a drag of the border sends many).
    if (kind == PreviewEvent::Kind::Redraw && !events_.empty() &&
        events_.back().kind == PreviewEvent::Kind::Redraw)
      return;
    PreviewEvent event;
    event.kind = kind;
    events_.push_back(event);
  }

  void queue_wheel(WPARAM wparam) {
    // A notch is WHEEL_DELTA; finer wheels send parts of one, summed here.
    wheel_rest_ += GET_WHEEL_DELTA_WPARAM(wparam);
    int notches = wheel_rest_ / WHEEL_DELTA;
    if (notches == 0) return;
    wheel_rest_ -= notches * WHEEL_DELTA;
    PreviewEvent event;
    event.kind = PreviewEvent::Kind::Wheel;
    event.wheel = notches;
    events_.push_back(event);
  }

  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
      case WM_KEYDOWN: {
        PreviewEvent event;
        event.kind = PreviewEvent::Kind::KeyDown;
        event.key = key_of(wparam);
        event.shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
        event.ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
        events_.push_back(event);
        return 0;
      }
      case WM_CHAR:
        // Typed characters for a value; control characters come as keys.
        if (wparam >= 0x20 && wparam < 0x7F) {
          PreviewEvent event;
          event.kind = PreviewEvent::Kind::Text;
          event.text = char(wparam);
          events_.push_back(event);
        }
        return 0;
      case WM_MOUSEWHEEL:
        queue_wheel(wparam);
        return 0;
      case WM_CLOSE:
        // The loop ends the preview; the window goes with its clean-up.
        queue(PreviewEvent::Kind::Quit);
        return 0;
      case WM_SIZE:
        if (wparam != SIZE_MINIMIZED) queue(PreviewEvent::Kind::Redraw);
        return 0;
      case WM_PAINT:
        ValidateRect(window_, nullptr);
        queue(PreviewEvent::Kind::Redraw);
        return 0;
      case WM_ERASEBKGND:
        return 1;  // GL paints every pixel; no flash of the class brush
      default:
        break;
    }
    return DefWindowProcW(window_, message, wparam, lparam);
  }

  friend LRESULT CALLBACK owner_window_procedure<Win32PreviewWindow>(HWND, UINT, WPARAM, LPARAM);

  HWND window_ = nullptr;
  WglContext wgl_;
  std::deque<PreviewEvent> events_;        // translated, not yet polled
  int wheel_rest_ = 0;                     // wheel movement short of a notch
  std::chrono::steady_clock::time_point last_swap_;  // for the fallback pacing
};

// The music's own format: interleaved 32-bit float stereo at its rate; the
// audio engine converts it to the device's.
WAVEFORMATEX music_format(uint32_t rate) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  format.nChannels = WORD(audio::kOutputChannels);
  format.nSamplesPerSec = DWORD(rate);
  format.wBitsPerSample = 32;
  format.nBlockAlign = WORD(format.nChannels * sizeof(float));
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  return format;
}

template <class T>
void release(T*& com) {
  if (com != nullptr) com->Release();
  com = nullptr;
}

// The stream lives on a thread of its own, in its own COM apartment: it is
// opened there, filled there each time the device signals, and closed there
// when the preview stops it.
class WasapiPreviewAudio : public PreviewAudio {
 public:
  explicit WasapiPreviewAudio(PreviewMusic& music) : music_(music) {}

  ~WasapiPreviewAudio() override {
    stop_ = true;
    if (wake_ != nullptr) SetEvent(wake_);
    if (thread_.joinable()) thread_.join();
    if (wake_ != nullptr) CloseHandle(wake_);
  }

  // The empty text when the stream plays, else why it does not.
  std::string start() {
    wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (wake_ == nullptr) return last_error("no event for the audio stream");
    std::future<std::string> result = opened_.get_future();
    thread_ = std::thread([this] { run(); });
    return result.get();
  }

 private:
  std::string open() {
    HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                  __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&devices_));
    if (FAILED(hr)) return hresult("no output device available", hr);
    if (FAILED(hr = devices_->GetDefaultAudioEndpoint(eRender, eConsole, &device_)))
      return hresult("no output device available", hr);
    if (FAILED(hr = device_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                      reinterpret_cast<void**>(&client_))))
      return hresult("the output device cannot be opened", hr);
    WAVEFORMATEX format = music_format(music_.rate());
    const DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                        AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
    if (FAILED(hr = client_->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, kAudioBuffer, 0, &format,
                                        nullptr)))
      return hresult("the audio stream could not be initialised", hr);
    if (FAILED(hr = client_->SetEventHandle(wake_)))
      return hresult("the audio stream's event could not be set", hr);
    if (FAILED(hr = client_->GetBufferSize(&buffer_frames_)))
      return hresult("the audio stream's buffer is unknown", hr);
    if (FAILED(hr = client_->GetService(__uuidof(IAudioRenderClient),
                                        reinterpret_cast<void**>(&render_))))
      return hresult("the audio stream cannot be written", hr);
    // The music (or the silence of a pause) from the device's first sample on.
    fill();
    if (FAILED(hr = client_->Start())) return hresult("the audio stream could not be started", hr);
    return "";
  }

  void run() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    std::string error = open();
    bool playing = error.empty();
    opened_.set_value(std::move(error));
    while (playing && !stop_) {
      WaitForSingleObject(wake_, kAudioWakeMs);
      if (!stop_) fill();
    }
    if (playing) client_->Stop();
    release(render_);
    release(client_);
    release(device_);
    release(devices_);
    CoUninitialize();
  }

  // The data callback: the device's free frames, from the preview's music.
  void fill() {
    UINT32 queued = 0;
    if (FAILED(client_->GetCurrentPadding(&queued)) || queued >= buffer_frames_) return;
    UINT32 frames = buffer_frames_ - queued;
    BYTE* data = nullptr;
    if (FAILED(render_->GetBuffer(frames, &data))) return;
    music_.fill(reinterpret_cast<float*>(data), size_t(frames) * audio::kOutputChannels);
    render_->ReleaseBuffer(frames, 0);
  }

  static std::string hresult(const char* what, HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(hr));
    return std::string(what) + " (HRESULT " + code + ")";
  }

  PreviewMusic& music_;
  HANDLE wake_ = nullptr;                  // signalled when the device wants data, or to stop
  std::promise<std::string> opened_;       // the opening's outcome, for start()
  std::atomic<bool> stop_{false};
  std::thread thread_;
  IMMDeviceEnumerator* devices_ = nullptr;  // the rest: the audio thread's alone
  IMMDevice* device_ = nullptr;
  IAudioClient* client_ = nullptr;
  IAudioRenderClient* render_ = nullptr;
  UINT32 buffer_frames_ = 0;
};

}  // namespace

std::unique_ptr<PreviewWindow> open_preview_window(const std::string& title, int width,
                                                   int height) {
  return std::make_unique<Win32PreviewWindow>(title, width, height);
}

std::unique_ptr<PreviewAudio> open_preview_audio(PreviewMusic& music) {
  auto audio = std::make_unique<WasapiPreviewAudio>(music);
  std::string error = audio->start();
  if (error.empty()) return audio;
  std::fprintf(stderr, "preview: no sound: %s\n", error.c_str());
  return nullptr;
}

}  // namespace qz::preview
