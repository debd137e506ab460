// A fixed circular array of 32-bit float samples with a write position and a
// read position that move independently: the tune ring and the echo's delay
// lines. Neither position checks the other; `free_space` is the writer's guard.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "audio/audio_lock.h"

namespace qz::audio {

class SampleRing {
 public:
  // Allocates `size` zero samples; a new ring writes from position 2 and
  // reads from position 0. A byte count that overflows is a fatal stop.
  explicit SampleRing(uint64_t size);

  // Stores at the write position and advances it, wrapping to 0.
  void push(float sample);
  // Loads from the read position and advances it, wrapping to 0.
  float pop();
  // Samples that can be pushed before write reaches read: (read + size - write) mod size.
  uint64_t free_space() const;
  // Moves the read position on by `count` samples, as `count` pops would.
  void skip(uint64_t count);

  // Block access for the hot paths, with the same results as one push or pop
  // per sample. `push_run` stores the samples in order, wrapping as `push`
  // does. `pop_run` hands out the next `count` samples in place and moves the
  // read position past them; `count` must not exceed `contiguous_reads`.
  // `write_run` hands out the next `count` positions to store into, in
  // place, and moves the write position past them; `count` must not exceed
  // `contiguous_writes`.
  void push_run(std::span<const float> samples);
  std::span<const float> pop_run(uint64_t count);
  std::span<float> write_run(uint64_t count);
  // Samples from the read (write) position to the end of the array.
  uint64_t contiguous_reads() const;
  uint64_t contiguous_writes() const;
  // How many pops in a row, each followed by a push, read only samples that
  // were there before the first of them: the ring's delay for a delay line.
  uint64_t pops_before_own_pushes() const;

  uint64_t size() const { return size_; }
  uint64_t write_position() const { return write_; }
  uint64_t read_position() const { return read_; }
  std::span<const float> samples() const { return data_; }

 private:
  std::vector<float> data_;
  uint64_t size_;        // samples, fixed for the ring's life
  uint64_t write_ = 2;   // 0 to size - 1: where the next push stores
  uint64_t read_ = 0;    // 0 to size - 1: where the next pop loads
};

// A ring that two threads use: the tune ring, written by the synthesizer on
// the main thread and read by the audio thread's mixer.
struct SharedRing {
  explicit SharedRing(uint64_t size) : ring(size) {}
  AudioLock lock;   // guards `ring`
  SampleRing ring;
};

std::shared_ptr<SharedRing> make_shared_ring(uint64_t size);

}  // namespace qz::audio
