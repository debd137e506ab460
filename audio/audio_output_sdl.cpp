// The audio thread on SDL2: the only file that includes SDL's headers. The
// stream is opened in the format the tune was rendered in and SDL converts to
// whatever the device wants, so every device plays the music as rendered. The
// thread feeds SDL's queue itself, so the data callback runs on this thread,
// under the mixer's lock that it holds until the show stops it.
//
// How SDL's situations map onto the thread's stops:
//   the audio subsystem cannot start (no usable driver)  -> "no output device available"
//   the driver lists no output device at all             -> "no output device available"
//   the default device (or, for drivers that cannot name
//   one, the first listed device) cannot be described    -> "error while querying formats"
//   the stream SDL opened is not float stereo at 44100   -> "no supported format?!"
//   SDL_OpenAudioDevice fails                            -> SDL's own error text
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/audio_output.h"
#include "audio/show_music.h"
#include "common/fatal.h"

namespace qz::audio {
namespace {

constexpr Uint16 kDeviceBufferFrames = 1024;   // SDL's own buffer: 23 ms
constexpr size_t kFeedFrames = 1024;            // frames per data callback
constexpr size_t kFeedSamples = kFeedFrames * kOutputChannels;
constexpr Uint32 kQueuedFeeds = 16;             // kept ahead of the device: about 370 ms,
                                                // so a busy machine stalling this thread
                                                // does not leave the device without samples
constexpr std::chrono::milliseconds kFeedPause{2};
// How long the show waits for the device to close at its exit; a device that
// hangs in its close does not keep the process from leaving.
constexpr std::chrono::seconds kStopWait{3};

// The stop request and the thread's answer. Never destroyed: a thread that
// outlives the wait must not find them gone while the process exits.
struct StopSignal {
  std::mutex lock;
  std::condition_variable changed;
  bool started = false;
  bool requested = false;
  bool stopped = false;
};

StopSignal& stop_signal() {
  static StopSignal* signal = new StopSignal;
  return *signal;
}

bool stop_requested() {
  StopSignal& s = stop_signal();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.requested;
}

// The device closed and SDL's audio gone: the thread's last act.
void report_stopped() {
  StopSignal& s = stop_signal();
  std::lock_guard<std::mutex> hold(s.lock);
  s.stopped = true;
  s.changed.notify_all();
}

// The data callback: fills one buffer of the stream's sample kind. Only a
// float stream carries the music; the 16-bit kinds get their fixed values.
void fill_stream_buffer(OutputMixer& mixer, SDL_AudioFormat format, void* data, size_t bytes) {
  switch (format) {
    case AUDIO_U16SYS:
      OutputMixer::fill_u16(static_cast<uint16_t*>(data), bytes / sizeof(uint16_t));
      break;
    case AUDIO_S16SYS:
      OutputMixer::fill_s16(static_cast<int16_t*>(data), bytes / sizeof(int16_t));
      break;
    case AUDIO_F32SYS:
      mixer.fill_float(static_cast<float*>(data), bytes / sizeof(float));
      break;
    default:
      break;   // not an output buffer of ours: nothing is written
  }
}

// True when the device we are about to open can be described. Drivers that
// can name neither a default nor a list of devices leave it to the open.
bool query_device_formats(int listed_devices) {
  SDL_AudioSpec spec;
  char* name = nullptr;
  if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0) {
    SDL_free(name);
    return true;
  }
  if (listed_devices > 0) return SDL_GetAudioDeviceSpec(0, 0, &spec) == 0;
  return true;
}

// Opens the default output device for float stereo at 44100 Hz, locked, so
// that SDL's device thread writes nothing before our first buffers are queued.
SDL_AudioDeviceID open_default_device(SDL_AudioSpec& stream) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) fatal("no output device available");
  int listed = SDL_GetNumAudioDevices(0);   // -1: the driver cannot list them
  if (listed == 0) fatal("no output device available");
  if (!query_device_formats(listed)) fatal("error while querying formats");

  SDL_AudioSpec wanted{};
  wanted.freq = int(kOutputRate);
  wanted.format = AUDIO_F32SYS;
  wanted.channels = Uint8(kOutputChannels);
  wanted.samples = kDeviceBufferFrames;
  wanted.callback = nullptr;   // we queue the samples ourselves
  // No allowed changes: SDL converts our stream to the device's format and rate.
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &stream, 0);
  if (device == 0) {
    const char* why = SDL_GetError();
    fatal(why != nullptr && *why != '\0' ? why : "the audio output device could not be opened");
  }
  // SDL's device thread is already running; locking at once keeps it from
  // writing a paused buffer of silence ahead of the tune.
  SDL_LockAudioDevice(device);
  if (stream.format != AUDIO_F32SYS || stream.channels != kOutputChannels ||
      stream.freq != int(kOutputRate)) {
    fatal("no supported format?!");
  }
  return device;
}

// Tops SDL's queue up to kQueuedFeeds buffers, one data callback each.
void feed_device(SDL_AudioDeviceID device, const SDL_AudioSpec& stream, OutputMixer& mixer,
                 std::vector<float>& buffer) {
  const Uint32 feed_bytes = Uint32(buffer.size() * sizeof(float));
  while (SDL_GetQueuedAudioSize(device) < kQueuedFeeds * feed_bytes) {
    fill_stream_buffer(mixer, stream.format, buffer.data(), feed_bytes);
    // A device lost while streaming is SDL's affair; the stream goes on.
    if (SDL_QueueAudio(device, buffer.data(), feed_bytes) != 0) return;
  }
}

}  // namespace

void audio_thread(std::shared_ptr<OutputMixer> mixer) {
  // 1. The mixer is ours for the rest of the process.
  std::lock_guard<AudioLock> hold(mixer->lock);
  std::vector<float> buffer(kFeedSamples);   // the only allocation of the stream
  // This thread is as urgent as SDL's own device thread: a late top-up is a
  // gap of silence, and right after the open it must reach the device lock
  // first. Where the system refuses the priority, the thread runs as it is.
  SDL_SetThreadPriority(SDL_THREAD_PRIORITY_TIME_CRITICAL);
  // 2. Device, formats, stream.
  SDL_AudioSpec stream{};
  SDL_AudioDeviceID device = open_default_device(stream);
  // 3. Queue the first buffers while the device is still locked and paused,
  // then play: the device's first samples are the tune's first samples.
  feed_device(device, stream, *mixer, buffer);
  SDL_PauseAudioDevice(device, 0);
  SDL_UnlockAudioDevice(device);
  // 4. The event loop: keep the queue topped up until the show stops it.
  while (!stop_requested()) {
    feed_device(device, stream, *mixer, buffer);
    std::this_thread::sleep_for(kFeedPause);
  }
  // 5. The device closed (the disk driver's file complete) and SDL's audio
  //    shut down on the thread that started it.
  SDL_CloseAudioDevice(device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  // SDL keeps per-thread data (its error text) for threads it did not
  // start until they say they are done.
  SDL_TLSCleanup();
  report_stopped();
}

void start_audio_thread(std::shared_ptr<OutputMixer> mixer) {
  {
    StopSignal& s = stop_signal();
    std::lock_guard<std::mutex> hold(s.lock);
    s.started = true;
  }
  try {
    std::thread(audio_thread, std::move(mixer)).detach();
  } catch (const std::system_error& failure) {
    fatal(std::string("failed to spawn thread: ") + failure.what());
  }
}

// The show leaves through the normal exit path, so the thread must be out of
// SDL before the process's exit-time clean-up runs.
void stop_audio_thread() {
  StopSignal& s = stop_signal();
  std::unique_lock<std::mutex> hold(s.lock);
  if (!s.started) return;
  s.requested = true;
  // Once the device is closed, what SDL still holds (its lists, hints and
  // subsystems) goes too, on the calling thread, so a leak checker at exit
  // finds nothing of SDL's.
  if (s.changed.wait_for(hold, kStopWait, [&] { return s.stopped; })) SDL_Quit();
}

}  // namespace qz::audio
