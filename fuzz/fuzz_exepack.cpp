// Target: qz-exepack's parser and packer on a hostile stub and image, and
// the stub's unpacking (as the host runs it) on a hostile packed exe. The
// input is a 32-bit little-endian stub size, the stub, then the image; the
// whole input is also unpacked as a packed exe.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/exepack/exe_packer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What qz-exepack checks before it writes: the packed exe unpacks, at the
// image's base and at another, and at its base to the image as the packed
// exe holds it.
void pack_and_check(const Bytes& stub_bytes, const Bytes& image_bytes) {
  qz::exepack::PeFile stub, image;
  if (!qz::exepack::parse_pe(stub_bytes, stub).empty()) return;
  if (!qz::exepack::parse_pe(image_bytes, image).empty()) return;
  qz::exepack::Packed packed;
  if (!qz::exepack::pack(image, stub, qz::exepack::LzmaSettings{}, packed).empty()) return;
  Bytes unpacked;
  if (!qz::exepack::unpack(packed.exe, image.image_base, unpacked).empty()) __builtin_trap();
  if (unpacked != qz::exepack::packed_layout(image, qz::exepack::LzmaSettings{})) __builtin_trap();
  if (!qz::exepack::unpack(packed.exe, image.image_base + 0x10000000, unpacked).empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qz::fuzz::until_fatal([&] {
    Bytes whole(data, data + size), image;
    qz::exepack::unpack(whole, 0x140000000ull, image);
    if (size < 4) return;
    uint32_t stub_size;
    std::memcpy(&stub_size, data, 4);
    if (stub_size > size - 4) return;
    pack_and_check(Bytes(data + 4, data + 4 + stub_size), Bytes(data + 4 + stub_size, data + size));
  });
  return 0;
}
