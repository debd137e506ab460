// The music's lock on Windows: a slim reader/writer lock, used exclusively.
// It needs no clean-up and cannot fail, and unlike std::mutex it brings no
// POSIX thread layer into the program.
#include <windows.h>

#include <new>

#include "audio/audio_lock.h"

namespace qz::audio {
namespace {

SRWLOCK* srw_in(unsigned char* storage) {
  return std::launder(reinterpret_cast<SRWLOCK*>(storage));
}

}  // namespace

static_assert(sizeof(SRWLOCK) <= AudioLock::kStorageBytes);
static_assert(alignof(SRWLOCK) <= alignof(std::max_align_t));

AudioLock::AudioLock() { new (storage_) SRWLOCK(SRWLOCK_INIT); }
AudioLock::~AudioLock() = default;
void AudioLock::lock() { AcquireSRWLockExclusive(srw_in(storage_)); }
bool AudioLock::try_lock() { return TryAcquireSRWLockExclusive(srw_in(storage_)) != 0; }
void AudioLock::unlock() { ReleaseSRWLockExclusive(srw_in(storage_)); }

}  // namespace qz::audio
