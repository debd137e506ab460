// The lock the music's shared state is guarded by: the tune ring, which the
// synthesizer fills and the mixer reads, and the mixer, which the audio
// thread holds for its whole life. It meets the standard's Lockable
// requirements, so std::lock_guard takes it. Each platform builds it on its
// own primitive (audio_lock_posix.cpp, audio_lock_win32.cpp), so that the
// Windows show needs no thread library beside the system's.
#pragma once

#include <cstddef>

namespace qz::audio {

class AudioLock {
 public:
  AudioLock();
  ~AudioLock();
  AudioLock(const AudioLock&) = delete;
  AudioLock& operator=(const AudioLock&) = delete;

  // Waits until the lock is free and takes it; taking it twice on one
  // thread, or leaving it to another thread to release, is a fault.
  void lock();
  // Takes the lock if it is free; true when taken.
  bool try_lock();
  void unlock();

  // Room for the largest platform primitive; each platform file checks it.
  static constexpr size_t kStorageBytes = 64;

 private:
  alignas(alignof(std::max_align_t)) unsigned char storage_[kStorageBytes];
};

}  // namespace qz::audio
