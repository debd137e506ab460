// Target: PNG decoding as a Texture op does it: the budget walk over the
// chunks, then the decoder into a buffer that starts at 64 x 64.
#include <cstdint>

#include "funcs/png_budget.h"
#include "funcs/png_decode.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  qz::fuzz::until_fatal([&] {
    uint64_t announced = qz::png_checked_pixel_bytes(data, uint32_t(size));
    qz::DecodedImage image;
    image.pixels.assign(64 * 64 * 4, 0);
    qz::loadFromMemoryPNG(image, data, uint32_t(size));
    // What is uploaded must be what the header announced and the budget
    // charged, and the buffer must hold it.
    uint64_t decoded = uint64_t(image.width) * image.height * 4;
    if (decoded != 0 && decoded != announced) __builtin_trap();
    if (decoded > image.pixels.size()) __builtin_trap();
  });
  return 0;
}
