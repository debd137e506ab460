// The audio thread on a real SDL device: with SDL's disk driver the stream
// lands in a file, which must hold the mixer's output sample for sample from
// the first sample on. Each case runs in a child process, because the thread
// never ends and owns the device until the process exits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_output.h"
#include "audio/show_music.h"

namespace {

using namespace qz::audio;
using ::testing::ExitedWithCode;

constexpr size_t kDeviceBufferSamples = 2048;   // SDL's buffer: 1024 stereo frames

// Starts the show's music on the disk driver, lets it play, and exits.
[[noreturn]] void play_into_file(const std::string& path, int milliseconds) {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  ShowMusic music = render_show_music();
  start_audio_thread(music.mixer);
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  std::_Exit(0);
}

std::vector<float> read_floats(const std::string& path) {
  std::vector<float> samples;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return samples;
  float chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, sizeof(float), 4096, f)) > 0) samples.insert(samples.end(), chunk, chunk + n);
  std::fclose(f);
  return samples;
}

TEST(AudioDeviceDeathTest, DiskDriverFileHoldsTheMixerOutputFromTheFirstSample) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child re-runs this body in a fresh process: it finds the parent's
  // file name in the environment it inherits.
  const char* kPathVariable = "QZ_TEST_DISK_AUDIO_FILE";
  if (std::getenv(kPathVariable) == nullptr) {
    std::string name = ::testing::TempDir() + "quenzel_disk_audio_" + std::to_string(getpid()) + ".raw";
    setenv(kPathVariable, name.c_str(), 1);
  }
  std::string path = std::getenv(kPathVariable);
  EXPECT_EXIT(play_into_file(path, 1500), ExitedWithCode(0), "");
  std::vector<float> written = read_floats(path);
  std::remove(path.c_str());
  // The disk driver runs at the real rate: 1.5 s is about 130,000 samples.
  ASSERT_GE(written.size(), 44100u);

  // SDL's device thread starts inside the open, paused, and writes silence
  // while paused. The audio thread locks the device at once, so on an idle
  // machine the first buffer SDL writes is ours; on a heavily loaded one SDL
  // can win that race and write one buffer of exact zeros first. Those are
  // reported, then skipped; everything after them must be the stream.
  size_t lead = 0;
  while (lead + kDeviceBufferSamples <= written.size() && lead < 2 * kDeviceBufferSamples &&
         std::all_of(written.begin() + lead, written.begin() + lead + kDeviceBufferSamples,
                     [](float s) { return s == 0.0f; })) {
    lead += kDeviceBufferSamples;
  }
  if (lead != 0) std::printf("note: %zu samples of paused silence before the stream\n", lead);

  ShowMusic music = render_show_music();
  std::vector<float> expected(written.size() - lead);
  music.mixer->fill_float(expected.data(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(std::memcmp(&written[lead + i], &expected[i], sizeof(float)), 0)
        << "sample " << i << ": " << written[lead + i] << " vs " << expected[i];
  }
}

// The show's exit: the thread stopped, then the normal exit path with its
// exit-time clean-up (which a thread still inside SDL would race).
TEST(AudioDeviceDeathTest, AStoppedThreadLetsTheProcessLeaveThroughExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* kPathVariable = "QZ_TEST_DISK_STOP_FILE";   // the parent's name, as above
  if (std::getenv(kPathVariable) == nullptr) {
    std::string name = ::testing::TempDir() + "quenzel_disk_stop_" + std::to_string(getpid()) + ".raw";
    setenv(kPathVariable, name.c_str(), 1);
  }
  std::string path = std::getenv(kPathVariable);
  EXPECT_EXIT(
      {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
        ShowMusic music = render_show_music();
        start_audio_thread(music.mixer);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop_audio_thread();
        stop_audio_thread();   // a second stop finds nothing to do
        std::exit(0);
      },
      ExitedWithCode(0), "");
  size_t written = read_floats(path).size();
  std::remove(path.c_str());
  EXPECT_GT(written, 0u);
}

TEST(AudioDeviceDeathTest, WithoutAUsableDriverThereIsNoOutputDevice) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        ShowMusic music = render_show_music();
        audio_thread(music.mixer);
      },
      ExitedWithCode(1), "no output device available\n$");
}

TEST(AudioDeviceDeathTest, TheDetachedThreadStopsTheWholeProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
        ShowMusic music = render_show_music();
        start_audio_thread(music.mixer);
        // The main thread goes on until the audio thread's stop ends it.
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
      },
      ExitedWithCode(1), "no output device available\n$");
}

}  // namespace
