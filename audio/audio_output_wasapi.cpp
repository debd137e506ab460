// The audio thread on WASAPI: the only file that includes the Windows audio
// headers. The default render endpoint is opened in shared mode, event
// driven, in the format the tune was rendered in (float stereo at 44100 Hz);
// the audio engine converts to whatever the device mixes in, so every device
// plays the music as rendered. The data callback runs on this thread, under
// the mixer's lock that it holds until the stream is stopped, and only moves
// samples.
//
// The stream is stopped and the thread waited for before the process leaves.
// A process's exit ends its other threads and then runs the audio layer's
// own clean-up while they are still being torn down; a stream left playing
// keeps the audio layer's threads busy in the middle of calls at that moment,
// and under Wine that race crashed about one exit in a hundred.
//
// How WASAPI's situations map onto the thread's stops:
//   no device enumerator, or no default render endpoint  -> "no output device available"
//   the endpoint cannot be activated or gives no format  -> "error while querying formats"
//   the endpoint's mix format has no channels or no rate -> "no supported format?!"
//   the stream cannot be initialised or started          -> the HRESULT, in the text below
#include <windows.h>

#include <audioclient.h>
#include <avrt.h>
#include <mmdeviceapi.h>

#include <memory>
#include <mutex>

#include "audio/audio_output.h"
#include "audio/show_music.h"
#include "common/fatal.h"
#include "common/message_text.h"

namespace qz::audio {
namespace {

// The shared buffer: 200 ms. The show does not sync picture to sound, so
// latency costs nothing, and a deep buffer rides out a busy machine.
constexpr REFERENCE_TIME kBufferDuration = 2'000'000;   // 100 ns units
constexpr DWORD kWakeTimeoutMs = 2000;                   // a lost event never hangs the thread
constexpr DWORD kStopTimeoutMs = 5000;                   // a wedged device never hangs the exit
constexpr DWORD kDrainTimeoutMs = 500;                   // the most the queued sound may hold the stop

// The thread started by start_audio_thread, until stop_audio_thread has
// waited for it; only the main thread touches it.
HANDLE g_audio_thread = nullptr;

// Set by stop_audio_thread, cleared by start_audio_thread; the event loop
// leaves when it sees it. Manual reset, so a stop asked before the loop
// starts is still seen there. Made before main, so no thread can race its
// making.
const HANDLE g_stop_request = CreateEventW(nullptr, TRUE, FALSE, nullptr);

HANDLE stop_request() { return g_stop_request; }

[[noreturn]] void fatal_hresult(const char* what, HRESULT hr) {
  MessageText text;
  fatal(text.add(what).add(" (HRESULT 0x").add_hex(static_cast<uint32_t>(hr), 8).add(")").view());
}

// The tune's own format: interleaved 32-bit float stereo at 44100 Hz.
WAVEFORMATEX tune_format() {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  format.nChannels = WORD(kOutputChannels);
  format.nSamplesPerSec = DWORD(kOutputRate);
  format.wBitsPerSample = 32;
  format.nBlockAlign = WORD(format.nChannels * sizeof(float));
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  return format;
}

struct RenderStream {
  IAudioClient* client = nullptr;
  IAudioRenderClient* render = nullptr;
  HANDLE wake = nullptr;                   // signalled each time the device wants data
  UINT32 buffer_frames = 0;                // the shared buffer's size
};

// Steps 2-5: the default render endpoint and what it mixes in.
IAudioClient* open_default_endpoint() {
  IMMDeviceEnumerator* devices = nullptr;
  if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                              __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&devices))))
    fatal("no output device available");
  IMMDevice* device = nullptr;
  HRESULT found = devices->GetDefaultAudioEndpoint(eRender, eConsole, &device);
  devices->Release();
  if (FAILED(found)) fatal("no output device available");
  IAudioClient* client = nullptr;
  HRESULT activated = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                       reinterpret_cast<void**>(&client));
  device->Release();
  if (FAILED(activated)) fatal("error while querying formats");
  WAVEFORMATEX* mix = nullptr;
  if (FAILED(client->GetMixFormat(&mix)) || mix == nullptr) fatal("error while querying formats");
  bool usable = mix->nChannels > 0 && mix->nSamplesPerSec > 0;
  CoTaskMemFree(mix);
  if (!usable) fatal("no supported format?!");
  return client;
}

// Step 6: the stream, in the tune's format, converted by the audio engine.
RenderStream build_stream(IAudioClient* client) {
  RenderStream stream;
  stream.client = client;
  WAVEFORMATEX format = tune_format();
  const DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                      AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
  HRESULT hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, kBufferDuration, 0, &format,
                                  nullptr);
  if (FAILED(hr)) fatal_hresult("the audio stream could not be initialised", hr);
  stream.wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (stream.wake == nullptr) fatal_hresult("the audio stream's event could not be made",
                                            HRESULT_FROM_WIN32(GetLastError()));
  if (FAILED(hr = client->SetEventHandle(stream.wake)))
    fatal_hresult("the audio stream's event could not be set", hr);
  if (FAILED(hr = client->GetBufferSize(&stream.buffer_frames)))
    fatal_hresult("the audio stream's buffer is unknown", hr);
  if (FAILED(hr = client->GetService(__uuidof(IAudioRenderClient),
                                     reinterpret_cast<void**>(&stream.render))))
    fatal_hresult("the audio stream cannot be written", hr);
  return stream;
}

// The data callback: the device's free frames, filled with the echoed tune.
// A device lost while streaming is WASAPI's affair; the thread goes on.
void fill_free_frames(RenderStream& stream, OutputMixer& mixer) {
  UINT32 queued = 0;
  if (FAILED(stream.client->GetCurrentPadding(&queued)) || queued >= stream.buffer_frames) return;
  UINT32 frames = stream.buffer_frames - queued;
  BYTE* data = nullptr;
  if (FAILED(stream.render->GetBuffer(frames, &data))) return;
  mixer.fill_float(reinterpret_cast<float*>(data), size_t(frames) * kOutputChannels);
  stream.render->ReleaseBuffer(frames, 0);
}

// What the device holds when the stop is asked for is sound the show has
// already mixed for its last moments: it is played out before the stream
// stops (a device that stops draining holds the exit no longer).
// Past the shared buffer the sound still crosses the stream's own latency
// (the audio engine's period; under Wine a sound server's buffer too), which
// is waited out as well.
void play_out(RenderStream& stream) {
  DWORD waited = 0;
  for (; waited < kDrainTimeoutMs; waited += 5) {
    UINT32 queued = 0;
    if (FAILED(stream.client->GetCurrentPadding(&queued)) || queued == 0) break;
    Sleep(5);
  }
  REFERENCE_TIME latency = 0;   // in 100 ns units
  if (FAILED(stream.client->GetStreamLatency(&latency)) || latency <= 0) return;
  DWORD left = waited < kDrainTimeoutMs ? kDrainTimeoutMs - waited : 0;
  REFERENCE_TIME tail_ms = latency / 10000;
  Sleep(tail_ms < REFERENCE_TIME(left) ? DWORD(tail_ms) : left);
}

// The stream stopped first, so the audio engine no longer calls back into
// its buffers, then everything the stream holds released.
void release_stream(RenderStream& stream) {
  stream.client->Stop();
  stream.render->Release();
  stream.client->Release();
  CloseHandle(stream.wake);
  stream = RenderStream{};
}

// The thread is as urgent as the audio engine's own: a late fill is a gap.
// Where MMCSS is missing or refuses, the thread runs as it is.
void ask_for_audio_priority() {
  DWORD task = 0;
  if (AvSetMmThreadCharacteristicsW(L"Pro Audio", &task) == nullptr) {
    task = 0;
    AvSetMmThreadCharacteristicsW(L"Games", &task);
  }
}

DWORD WINAPI audio_thread_main(void* parameter) {
  std::unique_ptr<std::shared_ptr<OutputMixer>> mixer(
      static_cast<std::shared_ptr<OutputMixer>*>(parameter));
  audio_thread(std::move(*mixer));
  return 0;
}

}  // namespace

void audio_thread(std::shared_ptr<OutputMixer> mixer) {
  // 1. The mixer is ours until the stream stops.
  std::lock_guard<AudioLock> hold(mixer->lock);
  HANDLE stop = stop_request();
  if (stop == nullptr) fatal_hresult("the audio stream's stop event could not be made",
                                     HRESULT_FROM_WIN32(GetLastError()));
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ask_for_audio_priority();
  // 2-6. Device, formats, stream.
  RenderStream stream = build_stream(open_default_endpoint());
  // 7. The whole buffer is filled before the start, so the device's first
  //    samples are the tune's first samples; then play.
  fill_free_frames(stream, *mixer);
  HRESULT started = stream.client->Start();
  if (FAILED(started)) fatal_hresult("the audio stream could not be started", started);
  // 8. The event loop: refill whatever the device has played, until the
  //    stop is asked for; then the stream is stopped and released here, on
  //    the thread that made it.
  const HANDLE events[2] = {stop, stream.wake};
  while (WaitForMultipleObjects(2, events, FALSE, kWakeTimeoutMs) != WAIT_OBJECT_0) {
    fill_free_frames(stream, *mixer);
  }
  play_out(stream);
  release_stream(stream);
  CoUninitialize();
}

void start_audio_thread(std::shared_ptr<OutputMixer> mixer) {
  ResetEvent(stop_request());   // a show started again after a stop plays
  auto* parameter = new std::shared_ptr<OutputMixer>(std::move(mixer));
  HANDLE thread = CreateThread(nullptr, 0, audio_thread_main, parameter, 0, nullptr);
  if (thread == nullptr) {
    MessageText text;
    fatal(text.add("failed to spawn thread: error ").add(GetLastError()).view());
  }
  g_audio_thread = thread;   // kept only so that the exit can wait for it
}

void stop_audio_thread() {
  if (g_audio_thread == nullptr) return;
  SetEvent(stop_request());
  WaitForSingleObject(g_audio_thread, kStopTimeoutMs);
  CloseHandle(g_audio_thread);
  g_audio_thread = nullptr;
}

}  // namespace qz::audio
