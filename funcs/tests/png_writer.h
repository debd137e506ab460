// PNG files for the decoder tests, written without any image library, so the
// same test images exist on every platform: RGBA rows in stored (uncompressed)
// deflate blocks, every chunk with its CRC.
#pragma once

#include <cstdint>

#include "project/tests/blob_builder.h"

namespace qz::test {

// The PNG chunk CRC (CRC-32, polynomial 0xEDB88320) of `bytes`.
uint32_t png_crc(const Bytes& bytes);

// Appends one chunk: length, type, data, CRC over type and data.
void png_chunk(ByteWriter& w, const char* type, const Bytes& data);

// A w x h 8-bit RGBA PNG of `pixels` (straight alpha, rows top first).
Bytes encode_png(uint32_t w, uint32_t h, const Bytes& pixels);

}  // namespace qz::test
