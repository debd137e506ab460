// The checked reads that are not inline: floats, and the bulk reads that
// stand for a run of single-byte reads.
#include "project/blob_reader.h"

#include "common/convert.h"

namespace qz {

float BlobReader::read_f32() { return bits_float(read_u32()); }

void BlobReader::discard(uint64_t count) { (void)read_bytes(count); }

std::span<const uint8_t> BlobReader::read_bytes(uint64_t count) {
  // Byte-by-byte reads would fail at the first missing byte: at the size, or
  // at the position itself when a skip already left it past the end.
  if (count == 0) return {};
  if (count > remaining()) {
    fatal_out_of_data(position_ > data_.size() ? position_ : data_.size(), data_.size());
  }
  std::span<const uint8_t> bytes = data_.subspan(position_, count);
  position_ += count;
  return bytes;
}

}  // namespace qz
