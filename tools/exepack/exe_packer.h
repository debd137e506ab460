// The packer: the laid-out image, x86-filtered and LZMA-compressed (liblzma's
// encoder), appended as the last section of the start-up stub.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/exepack/packed_image.h"
#include "tools/exepack/pe_image.h"

namespace qz::exepack {

// LZMA's literal context bits (lc), literal and match position bits (lp, pb)
// and dictionary size, and whether the packed image keeps its unwind data.
// The defaults are the smallest for the show's image (docs/windows-size.md);
// a dictionary of 0 means "as large as the image".
struct LzmaSettings {
  unsigned lc = 3;
  unsigned lp = 0;
  unsigned pb = 0;
  uint32_t dictionary = 0;
  unsigned nice_length = 273;
  // The function table (.pdata) and the unwind codes (.xdata) that a C++
  // exception or a stack walk through the image's frames needs. The show
  // throws nothing: its packed image has them zeroed (the linked image keeps
  // them, for a debugger).
  bool unwind = false;
};

// The x86 filter and LZMA (raw, no end marker) over `data`; "" or the error.
std::string compress(const std::vector<uint8_t>& data, const LzmaSettings& settings,
                     std::vector<uint8_t>& stream);

struct Packed {
  std::vector<uint8_t> exe;
  PackedHeader header{};
  size_t stream_size = 0;
};

// The image as the packed exe holds it: lay_out(image), less its DOS program
// and, unless `settings` keep it, its unwind data.
std::vector<uint8_t> packed_layout(const PeFile& image, const LzmaSettings& settings);

// Packs `image` behind `stub`; "" or what is wrong.
std::string pack(const PeFile& image, const PeFile& stub, const LzmaSettings& settings, Packed& out);

// What the stub does to the payload, on this machine: decodes a packed exe's
// image and relocates it to `base`; "" or why the stub would stop.
std::string unpack(const std::vector<uint8_t>& packed_exe, uint64_t base, std::vector<uint8_t>& image);

}  // namespace qz::exepack
