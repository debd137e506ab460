// The music's lock where the C++ runtime's threads are at home: a std::mutex
// in the lock's storage.
#include <mutex>
#include <new>

#include "audio/audio_lock.h"

namespace qz::audio {
namespace {

std::mutex& mutex_in(unsigned char* storage) {
  return *std::launder(reinterpret_cast<std::mutex*>(storage));
}

}  // namespace

static_assert(sizeof(std::mutex) <= AudioLock::kStorageBytes);
static_assert(alignof(std::mutex) <= alignof(std::max_align_t));

AudioLock::AudioLock() { new (storage_) std::mutex; }
AudioLock::~AudioLock() { mutex_in(storage_).~mutex(); }
void AudioLock::lock() { mutex_in(storage_).lock(); }
bool AudioLock::try_lock() { return mutex_in(storage_).try_lock(); }
void AudioLock::unlock() { mutex_in(storage_).unlock(); }

}  // namespace qz::audio
