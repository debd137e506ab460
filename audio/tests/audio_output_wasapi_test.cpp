// The audio thread on WASAPI, on the default render endpoint: a stop must
// leave nothing of the stream behind, since the process's exit comes right
// after it. Without a render endpoint (no sound server) the cases are skipped.
#include <windows.h>

#include <mmdeviceapi.h>

#include <gtest/gtest.h>

#include <mutex>

#include "audio/audio_output.h"
#include "audio/show_music.h"

namespace {

using namespace qz::audio;

bool has_default_render_endpoint() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IMMDeviceEnumerator* devices = nullptr;
  if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                              __uuidof(IMMDeviceEnumerator), reinterpret_cast<void**>(&devices))))
    return false;
  IMMDevice* device = nullptr;
  bool found = SUCCEEDED(devices->GetDefaultAudioEndpoint(eRender, eConsole, &device));
  if (found) device->Release();
  devices->Release();
  return found;
}

uint64_t samples_played(const ShowMusic& music) {
  std::lock_guard<AudioLock> guard(music.tune_ring->lock);
  return music.tune_ring->ring.read_position();
}

// Two rounds, each a fresh show's music started and stopped: the second
// shows that a later thread is waited for as the first one was.
TEST(AudioOutputWasapi, StopReturnsWithTheStreamGoneAndTheMixerFree) {
  if (!has_default_render_endpoint()) GTEST_SKIP() << "no default render endpoint";
  stop_audio_thread();   // nothing started: nothing to do
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ShowMusic music = render_show_music();
    const long references = music.mixer.use_count();
    start_audio_thread(music.mixer);
    stop_audio_thread();
    // The whole buffer is filled before the stream starts, so a thread that
    // got as far as its event loop has read the tune.
    EXPECT_GT(samples_played(music), 0u);
    // The thread has returned: its reference and its hold on the mixer are gone.
    EXPECT_EQ(music.mixer.use_count(), references);
    ASSERT_TRUE(music.mixer->lock.try_lock());
    music.mixer->lock.unlock();
  }
}

}  // namespace
