// The sample ring. Positions are checked against the size on every access, so
// only a ring of size 0 (or 1 or 2, whose first write position is already
// outside) can fail, and it fails with the bounds message instead of writing
// outside the array.
#include "audio/sample_ring.h"

#include <algorithm>
#include <cstddef>

#include "common/fatal.h"
#include "common/share.h"

namespace qz::audio {
namespace {

// The largest sample count whose byte count an allocation can express.
constexpr uint64_t kMaxSamples = uint64_t(PTRDIFF_MAX) / sizeof(float);

std::vector<float> zero_samples(uint64_t size) {
  if (size > kMaxSamples) fatal("capacity overflow");
  return std::vector<float>(static_cast<size_t>(size), 0.0f);
}

}  // namespace

SampleRing::SampleRing(uint64_t size) : data_(zero_samples(size)), size_(size) {}

void SampleRing::push(float sample) {
  if (write_ >= size_) fatal_index_out_of_bounds(size_, write_);
  data_[write_] = sample;
  write_ = write_ + 1 == size_ ? 0 : write_ + 1;
}

float SampleRing::pop() {
  if (read_ >= size_) fatal_index_out_of_bounds(size_, read_);
  float sample = data_[read_];
  read_ = read_ + 1 == size_ ? 0 : read_ + 1;
  return sample;
}

uint64_t SampleRing::free_space() const {
  if (size_ == 0) fatal_remainder_by_zero();
  // Unsigned arithmetic wraps; with both positions below size the result is exact.
  return (read_ + size_ - write_) % size_;
}

void SampleRing::skip(uint64_t count) {
  if (count == 0) return;
  if (read_ >= size_) fatal_index_out_of_bounds(size_, read_);
  read_ = (read_ + count % size_) % size_;
}

void SampleRing::push_run(std::span<const float> samples) {
  while (!samples.empty()) {
    if (write_ >= size_) fatal_index_out_of_bounds(size_, write_);
    uint64_t n = std::min<uint64_t>(samples.size(), size_ - write_);
    std::copy_n(samples.begin(), n, data_.begin() + ptrdiff_t(write_));
    write_ = write_ + n == size_ ? 0 : write_ + n;
    samples = samples.subspan(n);
  }
}

std::span<const float> SampleRing::pop_run(uint64_t count) {
  if (read_ >= size_) fatal_index_out_of_bounds(size_, read_);
  if (count > size_ - read_) fatal_index_out_of_bounds(size_, read_ + count - 1);
  std::span<const float> run(data_.data() + read_, count);
  read_ = read_ + count == size_ ? 0 : read_ + count;
  return run;
}

std::span<float> SampleRing::write_run(uint64_t count) {
  if (write_ >= size_) fatal_index_out_of_bounds(size_, write_);
  if (count > size_ - write_) fatal_index_out_of_bounds(size_, write_ + count - 1);
  std::span<float> run(data_.data() + write_, count);
  write_ = write_ + count == size_ ? 0 : write_ + count;
  return run;
}

uint64_t SampleRing::contiguous_writes() const {
  if (write_ >= size_) fatal_index_out_of_bounds(size_, write_);
  return size_ - write_;
}

uint64_t SampleRing::contiguous_reads() const {
  if (read_ >= size_) fatal_index_out_of_bounds(size_, read_);
  return size_ - read_;
}

uint64_t SampleRing::pops_before_own_pushes() const {
  if (size_ == 0) fatal_index_out_of_bounds(size_, read_);
  // The first pop to meet a sample of this run comes `write - read` steps
  // later (mod size); when both positions coincide it is a whole turn later.
  uint64_t gap = (write_ + size_ - read_) % size_;
  return gap == 0 ? size_ : gap;
}

std::shared_ptr<SharedRing> make_shared_ring(uint64_t size) {
  return share_new<SharedRing>(size);
}

}  // namespace qz::audio
