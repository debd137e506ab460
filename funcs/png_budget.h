// The budget checks of a PNG asset, made on its bytes before a decoder sees
// them, the same for every decoder backend.
#pragma once

#include <cstdint>

namespace qz {

// Walks the chunks of `data`: a chunk other than image data over
// kMaxPngChunkBytes, or more than kMaxPngChunks of them, stops the process
// with the chunk named. Returns the bytes of the decoded RGBA pixels that
// the header announces, or 0 for bytes that are no PNG or an image that the
// decoder refuses by its size anyway.
uint64_t png_checked_pixel_bytes(const uint8_t* data, uint32_t length);

}  // namespace qz
