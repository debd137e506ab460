// The big-endian byte reader used for the project blob and for expression byte
// code. Every read is built from one checked byte read, so a read that runs
// off the end stops the process at the first missing byte.
#pragma once

#include <cstdint>
#include <span>

#include "common/fatal.h"

namespace qz {

class BlobReader {
 public:
  // The reader views `data`; the bytes must outlive it. (Readers of the
  // system take their own copy in principle; a view is indistinguishable
  // because nothing writes the bytes while they are read.)
  explicit BlobReader(std::span<const uint8_t> data) : data_(data) {}

  uint8_t read_u8() {
    if (position_ >= data_.size()) fatal_out_of_data(position_, data_.size());
    return data_[position_++];
  }
  uint16_t read_u16() {
    uint16_t hi = read_u8();
    return static_cast<uint16_t>(hi << 8 | read_u8());
  }
  uint32_t read_u32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | read_u8();
    return value;
  }
  float read_f32();

  // Reads `count` bytes and discards them: the same outcome as `count`
  // read_u8 calls, without walking a huge count byte by byte.
  void discard(uint64_t count);

  // The next `count` bytes, checked: when fewer remain, the stop names the
  // position the byte-by-byte reads would have failed at (the size).
  std::span<const uint8_t> read_bytes(uint64_t count);

  // Moves the position forward without reading (skipping a foreign section).
  // Saturates instead of wrapping; the next read fails if past the end.
  void advance(uint64_t count) {
    position_ = count > UINT64_MAX - position_ ? UINT64_MAX : position_ + count;
  }

  uint64_t position() const { return position_; }
  uint64_t size() const { return data_.size(); }
  uint64_t remaining() const { return position_ < data_.size() ? data_.size() - position_ : 0; }

 private:
  std::span<const uint8_t> data_;
  uint64_t position_ = 0;
};

}  // namespace qz
